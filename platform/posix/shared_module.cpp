/*
 * Loads a shared library to look up one symbol in it, and finds the folder of the running program
 * through Linux's /proc.
 */
#include "platform/shared_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

namespace norvix::platform {

Result<void*> load_module_symbol(const std::string& path, const char* symbol) {
  // Local binding: the module's own copies of the core it links stay its own.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    return Error{path, -1, reason != nullptr ? reason : "cannot be loaded"};
  }
  dlerror();
  void* address = dlsym(module, symbol);
  // A symbol whose address is null counts as missing. On success the module's handle is not
  // returned, so the module stays loaded and the address stays valid.
  if (address == nullptr) {
    dlclose(module);
    return Error{path, -1, std::string("exports no ") + symbol};
  }
  return address;
}

std::string program_folder() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  // readlink adds no terminating zero, so the string is built from the length.
  if (length <= 0) return std::string();
  const std::string program(path.data(), static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

}  // namespace norvix::platform
