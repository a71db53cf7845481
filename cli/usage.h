#pragma once
// Usage errors: a command line the program does not understand ends with one line that says
// what is wrong and exit status 2, as the command-line tools beside it do.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace norvix::cli {

constexpr int kUsageStatus = 2;

// A refusal of the command line found by a command itself (an option that contradicts
// another, a name of no known kind): thrown from a command's checks before it runs, reported
// as the parser's own refusals are.
class UsageError : public CLI::ParseError {
 public:
  explicit UsageError(const std::string& message) : CLI::ParseError("UsageError", message, kUsageStatus) {}
};

// The first word of `args` (the arguments after the program's name) that names no command, or
// no option of its command, as a line with the nearest known one ("did you mean --format?");
// empty when every word is known and the parser is to judge the rest.
std::string unknown_word_text(const CLI::App& app, const std::vector<std::string>& args);

// `help` and `help COMMAND` as the arguments that print the same help: --help and
// COMMAND --help. Other arguments come back as they are.
std::vector<std::string> help_as_flag(const std::vector<std::string>& args);

}  // namespace norvix::cli
