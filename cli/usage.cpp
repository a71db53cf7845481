#include "cli/usage.h"

#include <cctype>

#include "cli/nearest_word.h"

namespace norvix::cli {
namespace {
constexpr const char* kHelpCommand = "help";

bool is_known_option(const CLI::App& cmd, const CLI::App& top, const std::string& name) {
  // The program's own flags (--help-all, --version) are understood after a command too.
  return cmd.get_option_no_throw(name) != nullptr || top.get_option_no_throw(name) != nullptr;
}

std::vector<std::string> long_names(const CLI::App& cmd) {
  std::vector<std::string> names;
  for (const CLI::Option* option : cmd.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

std::string with_suggestion(std::string line, const std::string& nearest) {
  if (!nearest.empty()) line += "; did you mean " + nearest + "?";
  return line;
}

const CLI::App* command_named(const CLI::App& app, const std::string& name) {
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->check_name(name)) return sub;
  }
  return nullptr;
}

// A word that the parser takes as a value: "-" (standard input) and negative numbers or times.
bool is_value(const std::string& word) {
  return word.size() < 2 || word[0] != '-' || std::isdigit(static_cast<unsigned char>(word[1])) != 0;
}

// The option a word names: "--format" of "--format=gif", "-o" of "-ox.gif".
std::string option_name(const std::string& word) {
  if (word.size() > 2 && word[1] == '-') return word.substr(0, word.find('='));
  return word.substr(0, 2);
}
}  // namespace

std::string unknown_word_text(const CLI::App& app, const std::vector<std::string>& args) {
  const CLI::App* cmd = nullptr;
  for (const std::string& word : args) {
    if (word == "--") break;
    if (cmd == nullptr && is_value(word)) {
      cmd = command_named(app, word);
      // A command of another build takes every word as its own (cli/command_table.h).
      if (cmd != nullptr && cmd->get_prefix_command()) return {};
      if (cmd != nullptr) continue;
      // Commands of another build are no suggestion (cli/command_table.h).
      std::vector<std::string> commands;
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!sub->get_prefix_command()) commands.push_back(sub->get_name());
      return with_suggestion("norvix: unknown command " + word, nearest_word(word, commands)) + " (see norvix --help)";
    }
    if (is_value(word)) continue;
    const std::string name = option_name(word);
    const CLI::App& scope = cmd != nullptr ? *cmd : app;
    if (is_known_option(scope, app, name)) continue;
    // A single dash before a long name is read as a short option; suggest the long one.
    const bool single_dash_long = word.size() > 2 && word[1] != '-';
    const std::string shown = single_dash_long ? word.substr(0, word.find('=')) : name;
    const std::string typed = single_dash_long ? "-" + shown : name;
    const std::string nearest = typed.size() > 2 ? nearest_word(typed, long_names(scope)) : std::string();
    const std::string where = cmd != nullptr ? "norvix " + cmd->get_name() : std::string("norvix");
    return with_suggestion(where + ": unknown option " + shown, nearest) + " (see " + where + " --help)";
  }
  return {};
}

std::vector<std::string> help_as_flag(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != kHelpCommand) return args;
  std::vector<std::string> flagged(args.begin() + 1, args.end());
  flagged.emplace_back("--help");
  return flagged;
}

}  // namespace norvix::cli
