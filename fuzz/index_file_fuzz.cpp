// The index-file loader over arbitrary bytes. What it accepts must be exactly what the
// writer gives for the state it loaded, byte for byte; what it refuses must leave the source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "source/subpicture_source.h"
#include "fuzz/fuzz_files.h"

namespace {
using norvix::fuzz::fuzz_dir;
using norvix::fuzz::write_fuzz_file;
std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) std::abort();
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = write_fuzz_file("in.idx", data, size);

  norvix::SubpictureSource source(0, nullptr);
  source.language_codes = {0x656E};
  source.entries[0] = {{2048, 1000}};
  source.entries[31] = {{4096, 2000}};
  if (!source.load_index(path)) {
    if (source.language_codes.size() != 1 || source.entries[0].size() != 1 || source.entries[31].size() != 1) {
      std::abort();
    }
    return 0;
  }
  if (source.language_codes.size() > norvix::SubpictureSource::kStreamCount) std::abort();
  for (size_t k = source.language_codes.size(); k < source.entries.size(); ++k) {
    if (!source.entries[k].empty()) std::abort();
  }
  const std::string again = fuzz_dir() + "/out.idx";
  if (!source.save_index(again)) std::abort();
  const std::vector<uint8_t> written = read_all(again);
  if (written.size() != size || std::memcmp(written.data(), data, size) != 0) std::abort();
  return 0;
}
