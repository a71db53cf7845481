// Windows files through the C runtime's share-aware open and its 64-bit positions.
#include <windows.h>
#include <share.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/file.h"

namespace norvix::platform {

bool File::open_read(const std::string& path) {
  close();
  handle_ = _fsopen(path.c_str(), "rb", _SH_DENYWR);
  return handle_ != nullptr;
}

bool File::create_write(const std::string& path) {
  close();
  handle_ = _fsopen(path.c_str(), "wb", _SH_DENYWR);
  return handle_ != nullptr;
}

bool File::seek(int64_t offset, SeekOrigin origin) {
  if (handle_ == nullptr) return false;
  int whence = origin == SeekOrigin::kBegin ? SEEK_SET : origin == SeekOrigin::kCurrent ? SEEK_CUR : SEEK_END;
  return _fseeki64(handle_, offset, whence) == 0;
}

int64_t File::tell() const {
  if (handle_ == nullptr) return -1;
  return _ftelli64(handle_);
}

std::optional<int64_t> file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool replace_file(const std::string& from, const std::string& target) {
  return MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_file(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool same_file(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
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

std::optional<std::string> find_file_ignoring_case(const std::string& path) {
  std::optional<int64_t> size = file_size(path);
  if (size && *size > 0) return path;
  return std::nullopt;
}

}  // namespace norvix::platform
