/*
 * Gives each test an empty folder named after its suite and test, and reads and writes whole files
 * as raw bytes.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace norvix::testing {

std::string temp_dir() {
  // Null outside a running test, so call this from a test or its fixture.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    // Parameterised test names contain slashes, which would otherwise create nested folders.
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  std::filesystem::path dir = std::filesystem::path(NORVIX_FIXTURE_DIR) / "tmp" / name;
  // Clears what an earlier run left; a second call in the same test also deletes its files.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::string sample_dvd_dir() { return (std::filesystem::path(NORVIX_FIXTURE_DIR) / "dvd").string(); }

}  // namespace norvix::testing
