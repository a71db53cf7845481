#pragma once
// What each system provides to the staged files of platform/file.h. Used inside platform/ only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace norvix::platform::detail {

// Notes a staged file for removal by the signal handlers; the slot, or -1 when none is free
// (the file is then still removed on every ordinary path).
int track_staged_file(const std::string& path);
void untrack_staged_file(int slot);

// A number that tells this process from the others running now.
uint64_t process_number();
// True when no process with this number runs now (not when it runs under another user).
bool process_is_gone(uint64_t number);

// The names of the regular files (no links, no folders) in `folder` that begin with `prefix`.
std::vector<std::string> files_named_like(const std::string& folder, const std::string& prefix);

// While one lives, the signals that remove staged files wait: a commit of several files is not
// cut in the middle by them.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  unsigned char saved_[256];  // the system's signal set, as it was
};

// Puts `from` in the place of `target` in one step; the error's text is the system's reason.
Status move_file_over(const std::string& from, const std::string& target);

}  // namespace norvix::platform::detail
