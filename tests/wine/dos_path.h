#pragma once
// The wine tests get Unix paths from the build tree; the DLL and the platform's dialogs want the
// Windows names of the same files.

#include <windows.h>

#include <string>

namespace norvix::testing {

// wine's own name for the file; where wine cannot say, the name its default drive Z: (the
// Unix root) gives it.
inline std::string dos_path(const std::string& unix_path) {
  using WineDosName = WCHAR*(CDECL*)(const char*);
  static const auto convert = reinterpret_cast<WineDosName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (convert != nullptr) {
    if (WCHAR* wide = convert(unix_path.c_str())) {
      char narrow[MAX_PATH * 4];
      WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
      HeapFree(GetProcessHeap(), 0, wide);
      return narrow;
    }
  }
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace norvix::testing
