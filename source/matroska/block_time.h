#pragma once
// A Matroska block's time on the 90 kHz clock. A file counts time in TimestampScale units (ns
// each); a laced block's frames follow each other by the track's DefaultDuration. Each time is
// refused where it is read when the timeline cannot hold it, so nothing later overflows on it
// and nothing is written that could not be read again.

#include <cstdint>
#include <optional>

namespace norvix::matroska {

// TimestampScale beyond one second per unit is no real file; the limit keeps the arithmetic exact.
constexpr uint64_t kMaxTimestampScale = 1000000000;

// `time` units of `scale_ns` (1..kMaxTimestampScale) plus `lace_index` laces of
// `lace_duration_ns`, in ticks rounded down (also before 0); nullopt when that lies beyond the
// timeline (fits_timeline_ms).
std::optional<int64_t> block_ticks(int64_t time, uint64_t scale_ns, uint32_t lace_index = 0,
                                   uint64_t lace_duration_ns = 0);

}  // namespace norvix::matroska
