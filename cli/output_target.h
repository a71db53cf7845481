#pragma once
// What every command that writes a file does with the name it was given: -o/--output, and the
// files that killed runs left beside it.

#include <CLI/CLI.hpp>
#include <string>

namespace norvix::cli {

// -o/--output, required and never empty: an empty name would write hidden files in the working
// folder, or fail naming no file.
void add_output_option(CLI::App* cmd, std::string* output, const std::string& description);

// Removes the staged files that runs killed before their end left beside `target` (their
// process is gone), one warning line each naming the file.
void remove_abandoned_files(const char* command, const std::string& target);

}  // namespace norvix::cli
