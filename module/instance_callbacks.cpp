#include "module/instance_callbacks.h"

#include <cstdio>
#include <cstring>

#include "host/callback_barrier.h"
#include "module/configured_source.h"

namespace norvix {
namespace {
// Enough for a sentence around two full paths.
constexpr size_t kProblemSize = 1024;

// The start callback's work, behind the barrier and with everything it allocates freed before
// it returns; `problem_text` keeps what it holds when the work throws.
bool prepare_for_start(FilterInstance& fi, char* problem_text, size_t size) {
  return call_guarded(false, [&] {
    const Status status = prepare_source(fi);
    if (status.ok()) return true;
    std::snprintf(problem_text, size, "%s", status.error().what.c_str());
    return false;
  });
}

SubpictureSource* copy_source(const FilterInstance& from) {
  // A job works on a copy of its own, so the instance's source is only ever touched on the
  // dialog's thread, where the host clones too: a plain copy is consistent.
  return from.source == nullptr ? nullptr : from.source->clone();
}
}  // namespace

int NORVIX_CDECL filter_start_prepared(ActivationRecord* activation, const HostFunctions* host) {
  char problem_text[kProblemSize] = "there is not enough memory to open the subtitle source";
  if (prepare_for_start(*instance_of(activation), problem_text, sizeof problem_text)) return 0;
  // The host's error function throws through this frame, which therefore owns nothing.
  if (host != nullptr && host->except != nullptr) host->except("%s", problem_text);
  return 1;
}

void NORVIX_CDECL filter_copy(ActivationRecord* activation, const HostFunctions*, void* destination) {
  // An empty instance first: whatever fails later, the host's deinit finds valid fields.
  std::memset(destination, 0, sizeof(FilterInstance));
  const FilterInstance& from = *instance_of(activation);
  copy_instance(from, copy_source(from), destination);
}

void NORVIX_CDECL filter_copy2(ActivationRecord* activation, const HostFunctions* host, void* destination,
                               ActivationRecord*, const HostFunctions*) {
  filter_copy(activation, host, destination);
}

}  // namespace norvix
