#pragma once
// The files a source reads (the VOB files of a title, a VobSub .sub, a container) as one
// continuous 64-bit byte stream, keeping at most one file open.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace norvix {

struct FileEntry {
  std::string path;
  int64_t size = 0;
};

class MultiFileStream {
 public:
  MultiFileStream() = default;
  virtual ~MultiFileStream() = default;
  MultiFileStream& operator=(const MultiFileStream&) = delete;

  // Appends an existing, non-empty file; false (and no change) otherwise.
  bool add_file(const std::string& path);
  // Bytes stored, or -1 at the end of the stream or when a file cannot be opened.
  int64_t read(void* buffer, uint32_t length);
  // The next byte 0..255, or -1 at the end.
  int get_byte();
  // The position reached; -1 on an empty stream. Origin 0: start, 1: current, 2: back from the end.
  int64_t seek(int64_t offset, int64_t origin);

  // How the files are read from here on (a scan front to back reads them sequentially); the
  // position stays.
  void set_read_pattern(platform::ReadPattern pattern);

  const std::vector<FileEntry>& files() const { return files_; }
  int64_t total_size() const { return total_size_; }
  int64_t position() const { return position_; }
  int32_t current_index() const { return current_index_; }

 protected:
  // A copy reads the same files, from the start, through a file handle of its own.
  MultiFileStream(const MultiFileStream& other) : files_(other.files_), total_size_(other.total_size_) {}

 private:
  bool open_file(int32_t index);
  // Opens the file holding stream byte `target` (below total_size_) and moves to that byte.
  bool open_at(int64_t target);
  void close_file();

  std::vector<FileEntry> files_;
  int64_t total_size_ = 0;
  int64_t position_ = 0;
  platform::File current_file_;
  int32_t current_index_ = -1;
  // Bytes not yet read from the open file, by its recorded size.
  int64_t remaining_ = 0;
  platform::ReadPattern read_pattern_ = platform::ReadPattern::kNormal;
};

}  // namespace norvix
