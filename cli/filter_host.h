#pragma once
// A host of our own for the filter module: it loads the module through its two exports,
// keeps the filter record that the module registers, provides the instance area and calls
// the record's callbacks in the order a video host does (init, start, run per frame, end,
// deinit). The CLI commands draw through it, so they run the very code the DLL runs.

#include <cstdint>
#include <memory>
#include <string>

#include "host/filter_instance.h"
#include "host/host_records.h"

namespace norvix::cli {

class FilterHost {
 public:
  FilterHost();
  ~FilterHost();  // ends a started instance, deinits it and unloads the module
  FilterHost(const FilterHost&) = delete;
  FilterHost& operator=(const FilterHost&) = delete;

  // Loads the module and creates one instance (its init callback on a zero-filled area).
  // False with a one-line message when the module refuses.
  bool open(std::string* error);

  // The instance record, for the settings a dialog would make. Valid after open().
  FilterInstance& instance();
  // The record the module registered, as the host keeps it.
  const FilterRecord& record() const { return record_; }

  // The start callback; false (no source) leaves the instance unstarted.
  bool start();
  // The run callback on `frame` at the source frame time `time_ms`; its result.
  int run(FrameBitmap& frame, int32_t time_ms);
  // The end callback, once after start.
  void end();

 private:
  static FilterHandle NORVIX_CDECL register_filter(HostModule* module, const FilterRecord* record,
                                                   int record_size);
  static void NORVIX_CDECL unregister_filter(FilterHandle handle);

  HostModule module_{};
  HostFunctions functions_{};
  FilterRecord record_{};        // our copy of the registered record, module pointer filled in
  bool registered_ = false;
  bool loaded_ = false;
  bool instance_alive_ = false;  // init was called; deinit is owed
  bool started_ = false;
  std::unique_ptr<std::max_align_t[]> instance_area_;
  FrameState state_{};
  ActivationRecord activation_{};
};

// Frame time of frame `index` at `numerator`/`denominator` frames a second, as a host keeps
// it: floor(index * 1000 / fps) ms, exact for every index, wrapping like the host's signed
// 32-bit times.
int32_t frame_time_ms(uint64_t index, uint32_t numerator, uint32_t denominator);

}  // namespace norvix::cli
