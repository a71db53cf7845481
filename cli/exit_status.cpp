#include "cli/commands.h"

#include <iostream>

namespace norvix::cli {
namespace {
int g_exit_status = 0;
}
bool report_failure(const char* command, const std::string& message) {
  std::cerr << "norvix " << command << ": " << message << "\n";
  g_exit_status = 1;
  return false;
}

int exit_status() { return g_exit_status; }
void set_exit_status(int status) { g_exit_status = status; }
}  // namespace norvix::cli
