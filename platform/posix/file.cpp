// POSIX files: advisory sharing does not exist here, so opening is the ordinary fopen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/staging_support.h"

namespace norvix::platform {

bool File::open_read(const std::string& path, ReadPattern pattern) {
  // The stream is adopted even when fopen fails, so that the File then holds the new path and no
  // old stream.
  if (!adopt(std::fopen(path.c_str(), "rb"), path)) return false;
  // Advice only: a system that ignores it reads the file all the same.
  if (pattern == ReadPattern::kSequential) posix_fadvise(fileno(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

// Empties a file that already exists. Staging therefore uses it only for devices and pipes and
// takes create_new for regular files.
Status File::create_write(const std::string& path) {
  if (adopt(std::fopen(path.c_str(), "wb"), path)) return success();
  return Error{path, -1, "cannot create the file: " + error_text(errno)};
}

// Creates the file only if the name is free, in one step with O_EXCL, so two processes cannot both
// get it. exists tells a name clash, which is worth another name, from other failures.
Status File::create_new(const std::string& path, bool* exists) {
  close();
  constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as fopen does
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  // errno has to be read here, before any other call can change it.
  if (exists != nullptr) *exists = fd < 0 && errno == EEXIST;
  if (fd < 0) {
    const int code = errno;
    Error error{path, -1, error_text(code)};
    errno = code;
    return error;
  }
  std::FILE* handle = ::fdopen(fd, "wb");
  // The new file is deleted again when it gets no stream. O_EXCL proved that this call made it, so
  // no one else's file is lost.
  if (handle == nullptr) {
    const int code = errno;
    ::close(fd);
    ::unlink(path.c_str());
    Error error{path, -1, error_text(code)};
    errno = code;
    return error;
  }
  adopt(handle, path);
  return success();
}

bool File::sync() {
  // Devices and pipes have nothing to store.
  return ::fsync(::fileno(handle_)) == 0 || errno == EINVAL || errno == EROFS;
}

bool File::seek(int64_t offset, SeekOrigin origin) {
  if (handle_ == nullptr) return false;
  int whence = origin == SeekOrigin::kBegin ? SEEK_SET : origin == SeekOrigin::kCurrent ? SEEK_CUR : SEEK_END;
  // seek_failed always returns false; it is called for recording a failed write, not for its
  // result.
  return fseeko(handle_, static_cast<off_t>(offset), whence) == 0 || seek_failed();
}

int64_t File::tell() const {
  if (handle_ == nullptr) return -1;
  return static_cast<int64_t>(ftello(handle_));
}

// Gives no value for anything but a regular file, so callers also use it to ask whether one
// exists. Links are followed.
std::optional<int64_t> file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

// Follows links, so a link to a folder counts as a folder. Whatever the reason stat fails for, the
// answer is kNone.
NodeKind node_kind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return NodeKind::kNone;
  if (S_ISREG(st.st_mode)) return NodeKind::kFile;
  if (S_ISDIR(st.st_mode)) return NodeKind::kFolder;
  if (S_ISCHR(st.st_mode)) return NodeKind::kCharacterDevice;
  if (S_ISFIFO(st.st_mode)) return NodeKind::kPipe;
  if (S_ISBLK(st.st_mode)) return NodeKind::kBlockDevice;
  return NodeKind::kSocket;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool replace_file(const std::string& from, const std::string& target) {
  return std::rename(from.c_str(), target.c_str()) == 0;
}

// rename swaps the target in one step: whoever opens it gets the old file or the new one whole. It
// fails between file systems, which is one reason staged files are created in the target's own
// folder.
Status detail::move_file_over(const std::string& from, const std::string& target) {
  if (std::rename(from.c_str(), target.c_str()) != 0) {
    const int code = errno;
    Error error{target, -1, error_text(code)};
    errno = code;
    return error;
  }
  return success();
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Compares device and inode, so two spellings, a link and its target, or two hard links count as
// the same file. If either path cannot be examined, the answer is false.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace norvix::platform

#include <dirent.h>
#include <strings.h>

namespace norvix::platform {

std::vector<std::string> detail::files_named_like(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    // A plain, case-sensitive comparison of the leading bytes; the prefix is not a pattern.
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat st {};
    const std::string path = folder + "/" + entry->d_name;
    // lstat does not follow links, so a link with a matching name is never listed.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Tries the exact path first and searches the folder only when that is no regular file. Empty
// files never count: an exact match of 0 bytes ends the search with no result, while an empty
// match of another case is passed over.
std::optional<std::string> find_file_ignoring_case(const std::string& path) {
  std::optional<int64_t> size = file_size(path);
  if (size) return *size > 0 ? std::optional<std::string>(path) : std::nullopt;
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    // Keeps the folder part as given: for "data/A.txt" an entry "a.txt" yields "data/a.txt".
    std::string candidate = slash == std::string::npos ? entry->d_name : path.substr(0, slash + 1) + entry->d_name;
    std::optional<int64_t> candidate_size = file_size(candidate);
    if (candidate_size && *candidate_size > 0) {
      found = candidate;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace norvix::platform
