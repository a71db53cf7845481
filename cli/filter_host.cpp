#include "cli/filter_host.h"

#include <algorithm>

#include "module/filter_module.h"

namespace norvix::cli {
namespace {
// The host keeps its own object in a host-owned slot of the module record, the way a host
// finds its bookkeeping again when the module calls back.
constexpr int kHostSlot = 0;

constexpr uint64_t kMsPerSecond = 1000;
}  // namespace

FilterHandle NORVIX_CDECL FilterHost::register_filter(HostModule* module, const FilterRecord* record,
                                                      int record_size) {
  auto* host = static_cast<FilterHost*>(module->host_reserved[kHostSlot]);
  if (host == nullptr || record == nullptr || record_size != kFilterRecordSize || host->registered_) {
    return nullptr;
  }
  // A host lists its own copy of the record and fills in the module pointer.
  host->record_ = *record;
  host->record_.module = module;
  host->registered_ = true;
  return &host->record_;
}

void NORVIX_CDECL FilterHost::unregister_filter(FilterHandle handle) {
  auto* record = static_cast<FilterRecord*>(handle);
  if (record == nullptr || record->module == nullptr) return;
  auto* host = static_cast<FilterHost*>(record->module->host_reserved[kHostSlot]);
  if (host != nullptr && record == &host->record_) host->registered_ = false;
}

FilterHost::FilterHost() {
  module_.host_reserved[kHostSlot] = this;
  functions_.register_filter = &FilterHost::register_filter;
  functions_.unregister_filter = &FilterHost::unregister_filter;
}

FilterHost::~FilterHost() {
  if (started_) end();
  if (instance_alive_ && record_.deinit != nullptr) record_.deinit(&activation_, &functions_);
  if (loaded_) VirtualdubFilterModuleDeinit(&module_, &functions_);
}

bool FilterHost::open(std::string* error) {
  int version = 0;
  int compatible_version = 0;
  if (VirtualdubFilterModuleInit2(&module_, &functions_, &version, &compatible_version) != 0 || !registered_) {
    *error = "the filter module did not register its filter";
    return false;
  }
  loaded_ = true;
  if (record_.init == nullptr || record_.run == nullptr || record_.deinit == nullptr || record_.instance_size <= 0) {
    *error = "the filter record lacks its callbacks or instance size";
    return false;
  }
  // The record's size is the 32-bit layout; natively the record type's own pointers are
  // wider, so the area is never smaller than the type it holds.
  const size_t bytes = std::max(static_cast<size_t>(record_.instance_size), sizeof(FilterInstance));
  const size_t words = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  instance_area_.reset(new std::max_align_t[words]());  // zero-filled, as the host hands it over

  activation_.filter = &record_;
  activation_.instance = instance_area_.get();
  activation_.frame = nullptr;
  activation_.state = &state_;
  instance_alive_ = true;  // deinit frees what a failed init made
  if (record_.init(&activation_, &functions_) != 0) {
    *error = "the filter could not create its instance (out of memory)";
    return false;
  }
  return true;
}

FilterInstance& FilterHost::instance() { return *instance_of(&activation_); }

bool FilterHost::start() {
  if (!instance_alive_ || record_.start == nullptr) return false;
  started_ = record_.start(&activation_, &functions_) == 0;
  return started_;
}

int FilterHost::run(FrameBitmap& frame, int32_t time_ms) {
  state_.source_frame_ms = time_ms;
  activation_.frame = &frame;
  const int result = record_.run(&activation_, &functions_);
  activation_.frame = nullptr;
  return result;
}

void FilterHost::end() {
  if (started_ && record_.end != nullptr) record_.end(&activation_, &functions_);
  started_ = false;
}

int32_t frame_time_ms(uint64_t index, uint32_t numerator, uint32_t denominator) {
  // index * 1000 * d / n split at multiples of n, so that no product overflows: the whole
  // periods wrap modulo 2^64, which keeps the low 32 bits exact.
  const uint64_t periods = index / numerator;
  const uint64_t rest = index % numerator;
  const uint64_t ms = periods * kMsPerSecond * denominator + rest * kMsPerSecond * denominator / numerator;
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

}  // namespace norvix::cli
