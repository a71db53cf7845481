#pragma once
// Files as the filter needs them: shared reading, exclusive-ish writing, 64-bit positions.
// The only place that talks to the operating system about files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace norvix::platform {

enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

// A buffered binary file. Move-only; closes itself.
class File {
 public:
  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens for binary reading; other programs may read the file meanwhile, not write it.
  bool open_read(const std::string& path);
  // Creates or truncates for binary writing; other programs may only read it meanwhile.
  bool create_write(const std::string& path);

  bool is_open() const { return handle_ != nullptr; }
  void close();

  // Bytes stored: all that were asked for, fewer only at the end of the file; 0 at the end,
  // -1 on a read error.
  int64_t read(void* buffer, size_t length);
  // True when every byte was handed to the file.
  bool write(const void* buffer, size_t length);
  // Next byte 0..255, or -1 at the end.
  int get_char();
  bool put_char(int c);
  bool flush();
  bool seek(int64_t offset, SeekOrigin origin);
  // Current position, or -1 without a file.
  int64_t tell() const;
  // The end-of-file indicator of the stream.
  bool at_end() const;

 private:
  std::FILE* handle_ = nullptr;
};

// A file written beside its target that takes the target's place only once it is complete,
// so that a failure or a crash never leaves a truncated file where a good one was.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string target) : target_(std::move(target)) {}
  ~ReplacingFile() { discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the file beside the target under a name that names no file yet.
  bool create();
  File& file() { return file_; }
  // Flushes and closes the file and puts it in the target's place; on failure the target is
  // as it was and nothing is left behind.
  bool commit();
  // Closes and removes the file unless it was committed.
  void discard();

 private:
  std::string target_;
  std::string temporary_;
  File file_;
};

// Size of a regular file, or nothing when the path names none.
std::optional<int64_t> file_size(const std::string& path);

// Replaces `target` by `from` in one step where the system allows; true on success.
bool replace_file(const std::string& from, const std::string& target);
bool remove_file(const std::string& path);
// True when both paths name the same existing file (links and case folding included).
bool same_file(const std::string& a, const std::string& b);

}  // namespace norvix::platform

namespace norvix::platform {

// The existing non-empty file that `path` names when letter case is disregarded in its last
// component (as on Windows, where the file system does so itself), or nothing.
std::optional<std::string> find_file_ignoring_case(const std::string& path);

}  // namespace norvix::platform
