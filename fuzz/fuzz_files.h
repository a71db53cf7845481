#pragma once
// The parsers take paths: every fuzz input goes through a file in a folder of its own.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace norvix::fuzz {

// A fresh folder for this process, made on first use and removed when the process ends (its
// name outlives every static object, so the removal can still read it).
inline const std::string& fuzz_dir() {
  static const std::string* dir = [] {
    char pattern[] = "/tmp/norvix-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(fuzz_dir(), ignored);
    });
    return new std::string(made);
  }();
  return *dir;
}

// Writes the bytes to `name` in the fuzz folder and returns its path.
inline std::string write_fuzz_file(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = fuzz_dir() + "/" + name;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  return path;
}

}  // namespace norvix::fuzz
