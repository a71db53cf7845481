#pragma once
// Code loaded at run time: a shared library that only some commands need (libav* and what it
// pulls in), so that the others start without it. The command line alone uses this.

#include <string>

#include "platform/result.h"

namespace norvix::platform {

// Loads the shared library at `path` for the rest of the process's life (the code it starts,
// such as libav's threads, may outlive any one caller) and returns the address of its exported
// `symbol`. The error names the path and the system's reason.
Result<void*> load_module_symbol(const std::string& path, const char* symbol);

// The folder that holds the running program, without a trailing separator; empty when the
// system does not say.
std::string program_folder();

}  // namespace norvix::platform
