#include "cli/filter_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/frame_time.h"
#include "module/filter_module.h"

namespace norvix::cli {
namespace {
// The host keeps its own object in a host-owned slot of the module record, the way a host
// finds its bookkeeping again when the module calls back.
constexpr int kHostSlot = 0;

// The exception the host's error function throws; start catches it, as the host does.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace

FilterHandle NORVIX_CDECL FilterHost::register_filter(HostModule* module, const FilterRecord* record, int record_size) {
  auto* host = static_cast<FilterHost*>(module->host_reserved[kHostSlot]);
  if (host == nullptr || record == nullptr || record_size <= 0 || host->registered_) return nullptr;
  // A host lists its own copy of the record: what the module registered, as far as the host's
  // record reaches, the rest zero; then it fills in the module pointer.
  host->record_ = FilterRecord{};
  std::memcpy(&host->record_, record, std::min(static_cast<size_t>(record_size), sizeof host->record_));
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
  functions_.except = &FilterHost::except;
}

void NORVIX_CDECL FilterHost::except(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  throw HostError(text);
}

FilterHost::~FilterHost() {
  if (started_) end();
  if (instance_alive_ && record_.deinit != nullptr) record_.deinit(&activation_, &functions_);
  if (loaded_) VirtualdubFilterModuleDeinit(&module_, &functions_);
}

Status FilterHost::open() {
  int version = 0;
  int compatible_version = 0;
  if (VirtualdubFilterModuleInit2(&module_, &functions_, &version, &compatible_version) != 0 || !registered_) {
    return make_error("the filter module did not register its filter");
  }
  loaded_ = true;
  if (record_.init == nullptr || record_.run == nullptr || record_.deinit == nullptr || record_.instance_size <= 0) {
    return make_error("the filter record lacks its callbacks or instance size");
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
    return make_error("the filter could not create its instance (out of memory)");
  }
  return success();
}

FilterInstance& FilterHost::instance() { return *instance_of(&activation_); }

Status FilterHost::start(const std::string& source) {
  const Error refused{source, -1, "the filter refused to start"};
  if (!instance_alive_ || record_.start == nullptr) return refused;
  std::string sentence;
  int result = 1;
  try {
    result = record_.start(&activation_, &functions_);
  } catch (const HostError& error) {
    sentence = error.what();
  }
  // The host marks the instance started before the callback, so a failed start is ended too.
  started_ = true;
  if (result == 0) return success();
  end();
  if (sentence.empty()) return refused;
  return make_error(sentence);
}

int FilterHost::run(FrameBitmap& frame, int32_t time_ms) {
  state_.source_frame_ms = time_ms;
  activation_.frame = &frame;
  const int result = record_.run(&activation_, &functions_);
  activation_.frame = nullptr;
  if (report_undrawn_) check_drawn(frame);
  return result;
}

std::string undrawn_unit_text(const UndrawnUnit& unit, const std::string& source_path) {
  return source_path + ": substream " + std::to_string(unit.substream) + ", unit " + std::to_string(unit.entry) +
         " (at " + std::to_string(unit.start_ms) + " ms) cannot be decoded (" + unit.reason.message() + "); not drawn";
}

void FilterHost::check_drawn(const FrameBitmap& frame) {
  FilterInstance& fi = instance();
  SubpictureSource* source = fi.source;
  if (source == nullptr) return;
  int64_t elapsed = 0;
  const int n = source->find_entry_at_ticks(drawn_source_ticks(fi, state_, frame), &elapsed);
  // A decode that fails leaves the picture as it was: the one of another unit, or none.
  if (n < 0 || source->image.decoded_entry == n) return;
  const int substream = source->selected_substream();
  if (!undrawn_.insert({substream, n}).second) return;
  // The filter dropped the reason; the same decode gives it again (and draws the unit from the
  // next frame on, should it succeed this time).
  Status decoded = source->decode(n);
  if (decoded.ok()) return;
  const SubpictureEntry& entry = source->entries[static_cast<size_t>(substream)][static_cast<size_t>(n)];
  report_undrawn_(UndrawnUnit{substream, n, entry.start_ms, decoded.error()});
}

int FilterHost::run(FrameBitmap& frame, int64_t frame_number, uint32_t rate_hi, uint32_t rate_lo) {
  state_.current_source_frame = static_cast<int32_t>(frame_number);
  frame.frame_rate_hi = rate_hi;
  frame.frame_rate_lo = rate_lo;
  frame.frame_number = frame_number;
  return run(frame, frame_time_ms(frame_number, rate_hi, rate_lo));
}

FrameRect FilterHost::drawn_area(int32_t width, int32_t height, int64_t frame_number, uint32_t rate_hi,
                                 uint32_t rate_lo) {
  const FrameRect whole{0, 0, std::max(width, 0), std::max(height, 0)};
  if (!started_) return {};
  FrameBitmap frame{};
  frame.width = width;
  frame.height = height;
  frame.frame_rate_hi = rate_hi;
  frame.frame_rate_lo = rate_lo;
  frame.frame_number = frame_number;
  state_.current_source_frame = static_cast<int32_t>(frame_number);
  state_.source_frame_ms = frame_time_ms(frame_number, rate_hi, rate_lo);
  activation_.frame = &frame;
  std::optional<SubtitlePlacement> placed;
  try {
    placed = place_subtitle(&activation_);
  } catch (...) {
    // What run will draw is not known: all of the frame may change.
    activation_.frame = nullptr;
    return whole;
  }
  activation_.frame = nullptr;
  // A frame with nothing to draw is not run: a unit that failed to decode is named here.
  if (report_undrawn_) check_drawn(frame);
  if (!placed) return {};
  return FrameRect{std::clamp(placed->x1, 0, whole.right), std::clamp(placed->y1, 0, whole.bottom),
                   std::clamp(placed->x2, 0, whole.right), std::clamp(placed->y2, 0, whole.bottom)};
}

void FilterHost::end() {
  if (started_ && record_.end != nullptr) record_.end(&activation_, &functions_);
  started_ = false;
}

}  // namespace norvix::cli
