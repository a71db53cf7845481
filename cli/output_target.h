#pragma once
// What every command that writes a file does with the name it was given: -o/--output, and the
// files that killed runs left beside it; and the separators of every file name given.

#include <CLI/CLI.hpp>
#include <string>

namespace norvix::cli {

// -o/--output, required and never empty: an empty name would write hidden files in the working
// folder, or fail naming no file.
void add_output_option(CLI::App* cmd, std::string* output, const std::string& description);

// For every option that names a file: the name with the system's own separators
// (platform::native_separators), so that every message names files in one style.
CLI::Validator native_path();

// Removes the staged files that runs killed before their end left beside `target` (their
// process is gone), one warning line each naming the file.
void remove_abandoned_files(const char* command, const std::string& target);

}  // namespace norvix::cli
