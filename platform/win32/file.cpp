// Windows files through the C runtime's share-aware open and its 64-bit positions.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/staging_support.h"

namespace norvix::platform {
namespace {
// The system's text for a Win32 error code, without its closing full stop and line end.
std::string windows_error_text(DWORD code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  // The system ends its messages with a full stop and a line end: "Access is denied.\r\n" becomes
  // "Access is denied". A failed lookup gives length 0, which skips the loop and falls through to
  // the numeric text.
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.' || text[length - 1] == ' ')) {
    --length;
  }
  if (length == 0) return "system error " + std::to_string(code);
  return std::string(text, length);
}

// The C library's code nearest to a Win32 error, for callers that report through errno.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// The error of the last failed system call on `path`, errno set to match.
Error last_error(const std::string& path) {
  // Read before anything else, because building the strings below may make system calls that
  // replace the thread's last error. errno is set last for the same reason.
  const DWORD code = GetLastError();
  Error error{path, -1, windows_error_text(code)};
  errno = errno_of(code);
  return error;
}
}  // namespace

bool File::open_read(const std::string& path, ReadPattern pattern) {
  // "S": the C runtime opens the file for sequential scanning (FILE_FLAG_SEQUENTIAL_SCAN).
  return adopt(_fsopen(path.c_str(), pattern == ReadPattern::kSequential ? "rbS" : "rb", _SH_DENYWR), path);
}

Status File::create_write(const std::string& path) {
  if (adopt(_fsopen(path.c_str(), "wb", _SH_DENYWR), path)) return success();
  return Error{path, -1, "cannot create the file: " + error_text(errno)};
}

// CREATE_NEW tests for the name and creates the file in one step, so of two processes that want
// the same name only one succeeds, and an existing file is never truncated.
Status File::create_new(const std::string& path, bool* exists) {
  close();
  // Others may read the file while it is written, as with create_write.
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Lets the caller tell a name already taken from other failures, such as a missing folder.
    if (exists != nullptr) *exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    // last_error() asks the system for the code again, so it is put back first.
    SetLastError(code);
    return last_error(path);
  }
  if (exists != nullptr) *exists = false;
  // Ownership moves up in steps: the descriptor takes over the handle, then the stream takes over
  // the descriptor. On failure only the outermost owner reached is closed, since closing the
  // handle as well would close it twice.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  std::FILE* handle = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (handle == nullptr) {
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(h);
    }
    // Must follow the close: the handle was opened without delete sharing, so the file could not
    // be deleted while it was open.
    DeleteFileA(path.c_str());
    errno = EMFILE;
    return Error{path, -1, "cannot open the created file"};
  }
  adopt(handle, path);
  return success();
}

bool File::sync() {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(handle_)));
  // Consoles and pipes have nothing to store.
  return FlushFileBuffers(h) != 0 || GetFileType(h) != FILE_TYPE_DISK;
}

bool File::seek(int64_t offset, SeekOrigin origin) {
  if (handle_ == nullptr) return false;
  int whence = origin == SeekOrigin::kBegin ? SEEK_SET : origin == SeekOrigin::kCurrent ? SEEK_CUR : SEEK_END;
  return _fseeki64(handle_, offset, whence) == 0 || seek_failed();
}

int64_t File::tell() const {
  if (handle_ == nullptr) return -1;
  return _ftelli64(handle_);
}

std::optional<int64_t> file_size(const std::string& path) {
  // Asks by name without opening the file, so another program's sharing mode does not get in the
  // way. A folder counts as having no size.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {
bool same_letters(const std::string& text, const char* word) {
  size_t i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return i == text.size();
}

// The names the system gives its devices in every folder: NUL, CON, COM1 and their kin, also
// with an extension ("NUL.txt").
bool is_reserved_device_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (const char* word : {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"}) {
    if (same_letters(name, word)) return true;
  }
  if (name.size() == 4 && name[3] >= '1' && name[3] <= '9')
    return same_letters(name.substr(0, 3), "COM") || same_letters(name.substr(0, 3), "LPT");
  return false;
}
}  // namespace

NodeKind node_kind(const std::string& path) {
  // The device namespace: \\.\pipe\NAME, \\.\COM1 and the like.
  const bool device_space = path.size() > 4 && (path[0] == '\\' || path[0] == '/') &&
                            (path[1] == '\\' || path[1] == '/') && path[2] == '.' &&
                            (path[3] == '\\' || path[3] == '/');
  if (device_space) {
    const std::string rest = path.substr(4);
    return rest.size() > 5 && same_letters(rest.substr(0, 4), "PIPE") && (rest[4] == '\\' || rest[4] == '/')
               ? NodeKind::kPipe
               : NodeKind::kCharacterDevice;
  }
  if (is_reserved_device_name(path)) return NodeKind::kCharacterDevice;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NodeKind::kNone;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NodeKind::kFolder : NodeKind::kFile;
}

bool is_folder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool replace_file(const std::string& from, const std::string& target) {
  // Write-through makes the call return only once the move is on the disk. Copying is not allowed
  // by the flags, so a move to another volume fails instead of turning into a copy that could be
  // seen half done.
  return MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

Status detail::move_file_over(const std::string& from, const std::string& target) {
  if (!replace_file(from, target)) return last_error(target);
  return success();
}

bool remove_file(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

// Compares volume serial number and file index instead of the text of the paths, so two spellings
// or two hard links of one file match. If either path cannot be opened the answer is false.
bool same_file(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Access 0 asks for metadata only, and full sharing avoids conflicts with programs that have
    // the file open. The backup flag is what lets a folder be opened.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = GetFileInformationByHandle(h, info);
    CloseHandle(h);
    return ok != 0;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!identify(a, &ia) || !identify(b, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace norvix::platform

namespace norvix::platform {

std::vector<std::string> detail::files_named_like(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\" + prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    // The search also matches short 8.3 names: the long one must begin with the prefix.
    if ((found.dwFileAttributes & skipped) == 0 && std::strncmp(found.cFileName, prefix.c_str(), prefix.size()) == 0)
      names.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::optional<std::string> find_file_ignoring_case(const std::string& path) {
  std::optional<int64_t> size = file_size(path);
  if (!size || *size == 0) return std::nullopt;
  // The file system folds the case itself; the name is given as the folder holds it, so that
  // messages show VTS_01_0.IFO where VTS_01_0.ifo was looked for, as on other systems.
  if (path.find_first_of("*?") != std::string::npos) return path;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  const size_t separator = path.find_last_of("/\\:");
  return (separator == std::string::npos ? std::string() : path.substr(0, separator + 1)) + found.cFileName;
}

}  // namespace norvix::platform
