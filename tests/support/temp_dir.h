#pragma once
// A fresh folder per test under the build tree's fixture folder, and small file helpers.

#include <cstdint>
#include <string>
#include <vector>

namespace norvix::testing {

// Creates (empty) and returns a folder unique to the running test.
std::string temp_dir();
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
bool file_exists(const std::string& path);
// The folder that make-sample-dvd.sh fills for the tests.
std::string sample_dvd_dir();

}  // namespace norvix::testing
