#pragma once
// Files as the filter needs them: shared reading, exclusive-ish writing, 64-bit positions.
// The only place that talks to the operating system about files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace norvix::platform {

enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

// How a file opened for reading will be read: front to back (kSequential) has the system read
// ahead further; kNormal leaves that to the system's own guess.
enum class ReadPattern { kNormal, kSequential };

// A buffered binary file. Move-only; closes itself.
//
// The first write, flush or close that fails (also a seek whose flush of the buffered bytes
// fails) is remembered with the system's reason, and every later write fails at once, errno
// set to that reason: a writer that checks only at the end (status(), close_checked()) still
// learns of a failure in the middle.
class File {
 public:
  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept { *this = std::move(other); }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens for binary reading; other programs may read the file meanwhile, not write it.
  bool open_read(const std::string& path, ReadPattern pattern = ReadPattern::kNormal);
  // Creates or truncates for binary writing; other programs may only read it meanwhile. The
  // error names the file and the system's reason.
  Status create_write(const std::string& path);
  // Creates the file for binary writing only when no file has that name yet, in one step with
  // the check. On failure `*exists` (when given) says whether the name was taken.
  Status create_new(const std::string& path, bool* exists = nullptr);

  bool is_open() const { return handle_ != nullptr; }
  // Closes without looking at the result: for files that were read.
  void close();
  // Flushes what is buffered, has the system store it and closes the file; success only when
  // that and every write before it succeeded. Closes the file in any case.
  Status close_checked();

  // Bytes stored: all that were asked for, fewer only at the end of the file; 0 at the end,
  // -1 on a read error.
  int64_t read(void* buffer, size_t length);
  // True when every byte was handed to the file.
  bool write(const void* buffer, size_t length);
  // As write(), with the reason on failure.
  Status write_all(const void* buffer, size_t length);
  // Next byte 0..255, or -1 at the end.
  int get_char();
  bool put_char(int c);
  bool flush();
  bool seek(int64_t offset, SeekOrigin origin);
  // Current position, or -1 without a file.
  int64_t tell() const;
  // The end-of-file indicator of the stream.
  bool at_end() const;

  // The path the file was opened with.
  const std::string& path() const { return path_; }
  // Success while nothing failed since the file was opened; otherwise the first failure:
  // this file and "write failed: No space left on device".
  Status status() const;

 private:
  bool adopt(std::FILE* handle, const std::string& path);
  bool fail(const char* action, int code);
  bool refuse() const;  // false for an operation after a failure, errno its code
  bool seek_failed();
  bool sync();  // asks the system to store the written bytes (fsync and its kin)

  std::FILE* handle_ = nullptr;
  std::string path_;
  std::string failure_;   // empty while nothing failed
  int failure_code_ = 0;  // its errno
};

// What a writer does when its target names a character device (/dev/null, /dev/full) or a pipe:
// such a node is never replaced by a file. A folder, a block device or a socket is refused
// whatever the writer does.
enum class DeviceTarget {
  kRefused,     // only a regular file will do: one of two files that point into each other, an index
  kStreamed,    // written straight to it, front to back (a PNG, a GIF)
  kIfSeekable,  // written straight to it where it can seek (/dev/null), refused where not (a pipe)
};

// Success when a writer that treats devices and pipes as `devices` may write `target` (staged
// or directly); otherwise why not, naming the target: a folder, a block device, a socket, or a
// device or a pipe the writer does not take.
Status check_target(const std::string& target, DeviceTarget devices);

// A file that exists only while a write is under way: created beside its target under a name
// that no other file has (so that runs at the same time, and files left by a run that was
// killed, never meet), and removed again unless it took the target's place. It is also
// removed when a signal ends the process (see remove_staged_files_on_signals). A target that
// is a device or a pipe is, as `devices` says, written directly (nothing is staged then, and
// moving in has nothing to do) or refused.
//
// Here and in ReplacingFile a failure also leaves its code in errno, for callers that report
// through errno.
class StagedFile {
 public:
  explicit StagedFile(std::string target, DeviceTarget devices = DeviceTarget::kRefused)
      : target_(std::move(target)), devices_(devices) {}
  ~StagedFile() { remove(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the file empty, or, with `file`, opens `file` on it for writing (or on the target
  // itself, when that is a device or a pipe the writer takes). Refuses a target that is a
  // folder, a block device or a socket, and, without `file`, a device or a pipe.
  Status create(File* file = nullptr);
  // The staged file's own path; empty before create(), after it moved or was removed, and
  // when the target is written directly.
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  // True when create() opened the target itself.
  bool direct() const { return direct_; }
  // Puts the staged file in the target's place in one step, unless the target has become
  // something other than a file meanwhile; success at once when the target is written
  // directly.
  Status move_to_target();
  // Removes the staged file unless it moved.
  void remove();

 private:
  std::string target_;
  DeviceTarget devices_;
  std::string path_;
  bool direct_ = false;
  int slot_ = -1;  // its entry among the files a signal removes
};

// A file written beside its target that takes the target's place only once it is complete,
// so that a failure or a crash never leaves a truncated file where a good one was.
// A target that is a device or a pipe is written directly or refused, as `devices` says; a
// failure then may leave part of what was written in it.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string target, DeviceTarget devices = DeviceTarget::kRefused)
      : staged_(std::move(target), devices) {}
  ~ReplacingFile() { discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the file beside the target under a name that names no file yet (or opens a device
  // or a pipe target that the writer takes).
  Status start();
  File& file() { return file_; }
  // Checks every write, flushes, stores and closes the file and puts it in the target's place;
  // on failure the target is as it was and nothing is left behind. The error names the target.
  Status finish();
  // Closes and removes the file unless it was committed.
  void discard();

  // The reason of the last failure of start() or finish(), else of the file's writes.
  Status status() const;

 private:
  friend Status finish_together(ReplacingFile& first, ReplacingFile& second);

  StagedFile staged_;
  File file_;
  std::optional<Error> failure_;
};

// Two files that belong together (a VobSub .sub and the .idx that points into it) take their
// targets' places as one: both are written out and stored first; then `first` moves in, then
// `second`, with the signals that remove staged files held back meanwhile. When the second
// cannot move in, the first target gets its old file back, so a failure leaves both old files
// as they were and never one new file beside an old one. On success both are committed; on
// failure neither is, and nothing is left behind.
Status finish_together(ReplacingFile& first, ReplacingFile& second);

// A staged file that a run killed before its end (SIGKILL, a crash, a power cut) left beside
// `target`, and that this function removed.
struct AbandonedFile {
  std::string path;
  uint64_t process = 0;  // the process that wrote it, which no longer runs
};

// Removes what runs killed before their end left beside `target`: regular files named
// "TARGET.PID-XXXXXXXX.partial" whose process PID no longer runs on this machine. Files of
// processes that run (this one too), and every other name, are left alone; so is everything
// beside a target that is no file (a device, a pipe).
std::vector<AbandonedFile> remove_abandoned_staged_files(const std::string& target);

// The separator of a path's parts that the system's own programs show: '\\' on Windows, which
// also takes '/', and '/' elsewhere.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// `path` with the system's own separators, as messages show it (on Windows every '/' becomes
// '\\'; elsewhere it is returned as it is).
inline std::string native_separators(std::string path) {
  if (kPathSeparator != '/') {
    for (char& c : path) {
      if (c == '/') c = kPathSeparator;
    }
  }
  return path;
}

// What a path names, following links.
enum class NodeKind { kNone, kFile, kFolder, kCharacterDevice, kPipe, kBlockDevice, kSocket };
NodeKind node_kind(const std::string& path);

// Size of a regular file, or nothing when the path names none.
std::optional<int64_t> file_size(const std::string& path);
// True when the path names a folder.
bool is_folder(const std::string& path);

// Replaces `target` by `from` in one step where the system allows; true on success.
bool replace_file(const std::string& from, const std::string& target);
bool remove_file(const std::string& path);
// True when both paths name the same existing file (links and case folding included).
bool same_file(const std::string& a, const std::string& b);

// The system's text for an error code of the C library (errno).
std::string error_text(int code);

}  // namespace norvix::platform

namespace norvix::platform {

// The existing non-empty file that `path` names when letter case is disregarded in its last
// component (as on Windows, where the file system does so itself), or nothing.
std::optional<std::string> find_file_ignoring_case(const std::string& path);

}  // namespace norvix::platform
