#include "cli/commands.h"

#include <iostream>

#include "cli/progress.h"

namespace norvix::cli {
namespace {
int g_exit_status = 0;
unsigned g_closed_streams = 0;
}  // namespace
void report_warning(const char* command, const std::string& message) {
  // One line, whatever a file name holds.
  std::string line = message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // Without a command (nothing was chosen yet) the line is the program's own.
  const bool named = command != nullptr && *command != '\0';
  std::cerr << "norvix" << (named ? " " : "") << (named ? command : "") << ": " << line << "\n";
}

bool report_failure(const char* command, const std::string& message) {
  // Goes through report_warning so that line breaks are flattened here too.
  report_warning(command, message);
  g_exit_status = 1;
  return false;
}

bool report_stopped(const char* command, const std::string& message) {
  report_warning(command, message);
  g_exit_status = kInterruptedStatus;
  return false;
}

int exit_status() { return g_exit_status; }
void set_exit_status(int status) { g_exit_status = status; }
unsigned closed_standard_streams() { return g_closed_streams; }
void set_closed_standard_streams(unsigned streams) { g_closed_streams = streams; }
}  // namespace norvix::cli
