/*
 * Holds what commands that write files share: the required output option, the rewriting of file
 * names to the system's separators, and the clearing away of staged files whose process is gone.
 */
#include "cli/output_target.h"

#include "cli/commands.h"
#include "platform/file.h"

namespace norvix::cli {

void add_output_option(CLI::App* cmd, std::string* output, const std::string& description) {
  cmd->add_option("-o,--output", *output, description)
      ->required()
      ->check(
          CLI::Validator([](std::string& name) { return name.empty() ? "the name is empty" : std::string(); }, "FILE"))
      ->transform(native_path());
}

CLI::Validator native_path() {
  return CLI::Validator(
      [](std::string& name) {
        // The parser passes the name by reference, so the change stays; the empty text returned
        // means accepted, and no name is refused here.
        name = platform::native_separators(std::move(name));
        return std::string();
      },
      "");
}

void remove_abandoned_files(const char* command, const std::string& target) {
  for (const platform::AbandonedFile& file : platform::remove_abandoned_staged_files(target)) {
    report_warning(command, "removed " + file.path + ", left by a run that ended before its finish (process " +
                                std::to_string(file.process) + " is gone)");
  }
}

}  // namespace norvix::cli
