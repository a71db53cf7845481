/*
 * Loads a DLL and looks up one export in it, and finds the running program's folder. The module
 * handle is dropped on success without being freed, which keeps the returned address valid.
 */
#include "platform/shared_module.h"

#include <windows.h>

#include <vector>

namespace norvix::platform {
namespace {
std::string last_error_text() {
  char* text = nullptr;
  // Read before any other system call, since FormatMessageA can replace the thread's last error.
  const DWORD code = GetLastError();
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // A code without a system text leaves the pointer null, and the number stands in for it.
  std::string reason = text != nullptr ? text : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason;
}
}  // namespace

Result<void*> load_module_symbol(const std::string& path, const char* symbol) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) return Error{path, -1, last_error_text()};
  FARPROC address = GetProcAddress(module, symbol);
  if (address == nullptr) {
    FreeLibrary(module);
    return Error{path, -1, std::string("exports no ") + symbol};
  }
  return reinterpret_cast<void*>(address);
}

std::string program_folder() {
  std::vector<char> path(MAX_PATH + 1);
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path that does not fit returns the full buffer size (261), so a cut path is never taken for
  // the program's.
  if (length == 0 || length >= path.size()) return std::string();
  const std::string program(path.data(), length);
  const size_t separator = program.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : program.substr(0, separator);
}

}  // namespace norvix::platform
