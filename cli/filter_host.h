#pragma once
// A host of our own for the filter module: it loads the module through its two exports,
// keeps its own copy of the filter record as VirtualDub does (as many bytes as the module
// registers, the rest zero), provides a zero-filled instance area and calls the record's
// callbacks in the host's order (init, start, run per frame, end — also after a failed start
// —, deinit). Its error function throws, as the real one does, and start reports the text.
// The CLI commands draw through it, so they run the very code the DLL runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "host/filter_instance.h"
#include "host/host_records.h"
#include "platform/result.h"

namespace norvix::cli {

// Columns [left, right) of rows [top, bottom), y from the top.
struct FrameRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
};

// A unit due on a frame that the run callback did not draw, because it cannot be decoded.
struct UndrawnUnit {
  int substream = 0;
  int entry = 0;
  int64_t start_ms = 0;
  Error reason;  // what the source's decode said
};
using UndrawnUnitReport = std::function<void(const UndrawnUnit&)>;
// "SOURCE: substream K, unit N (at MS ms) cannot be decoded (REASON); not drawn", as the
// export says of the units it leaves out.
std::string undrawn_unit_text(const UndrawnUnit& unit, const std::string& source_path);

class FilterHost {
 public:
  FilterHost();
  ~FilterHost();  // ends a started instance, deinits it and unloads the module
  FilterHost(const FilterHost&) = delete;
  FilterHost& operator=(const FilterHost&) = delete;

  // Loads the module and creates one instance (its init callback on a zero-filled area).
  // The error says what the module refused.
  Status open();

  // The instance record, for the settings a dialog would make. Valid after open().
  FilterInstance& instance();
  // The record the module registered, as the host keeps it.
  const FilterRecord& record() const { return record_; }

  // The start callback. On failure the instance is not started, and the error is the
  // filter's own sentence (which names its file), or says that it refused `source`.
  Status start(const std::string& source);
  // The run callback on `frame` at the source frame time `time_ms`; its result.
  int run(FrameBitmap& frame, int32_t time_ms);
  // The same for frame `frame_number` of a stream of rate_hi / rate_lo frames a second, as the
  // real host gives them: its time to the tick.
  int run(FrameBitmap& frame, int64_t frame_number, uint32_t rate_hi, uint32_t rate_lo);
  // Where run would draw on a frame of `width` x `height`, frame `frame_number` of a stream of
  // rate_hi / rate_lo frames a second: the rectangle the subtitle covers, clipped to the frame
  // (y from the top); empty when nothing is drawn. Pixels outside it are left as they are.
  FrameRect drawn_area(int32_t width, int32_t height, int64_t frame_number, uint32_t rate_hi, uint32_t rate_lo);
  // The end callback, once after start.
  void end();

  // From now on, after each run: when the unit due at the frame could not be decoded, calls
  // `report` with it, once per unit. The filter says nothing of it; the host asks the source.
  void report_undrawn_units(UndrawnUnitReport report) { report_undrawn_ = std::move(report); }

 private:
  static FilterHandle NORVIX_CDECL register_filter(HostModule* module, const FilterRecord* record, int record_size);
  static void NORVIX_CDECL unregister_filter(FilterHandle handle);
  static void NORVIX_CDECL except(const char* format, ...);
  void check_drawn(const FrameBitmap& frame);

  HostModule module_{};
  HostFunctions functions_{};
  FilterRecord record_{};  // our copy of the registered record, module pointer filled in
  bool registered_ = false;
  bool loaded_ = false;
  bool instance_alive_ = false;  // init was called; deinit is owed
  bool started_ = false;
  std::unique_ptr<std::max_align_t[]> instance_area_;
  FrameState state_{};
  ActivationRecord activation_{};
  UndrawnUnitReport report_undrawn_;
  std::set<std::pair<int, int>> undrawn_;  // substream and entry of the units reported
};

}  // namespace norvix::cli
