/*
 * Finds the entry of the selected substream that is due at a given time, and maps languages to
 * substreams and names. A frame's ticks are split into whole milliseconds and a rest: find_entry
 * searches by the milliseconds, then find_entry_at_ticks corrects its answer by the rest. Both
 * need the entries sorted by start.
 */
#include "source/common/subpicture_source.h"

#include <algorithm>
#include <new>

#include "source/common/language_table.h"

namespace norvix {
SubpictureSource::SubpictureSource(int initial_substream, ProgressCallback progress_callback)
    : progress(progress_callback), selected_substream_(static_cast<uint8_t>(initial_substream & kSubstreamMask)) {}

Error SubpictureSource::missing_entry(int n) const {
  return make_error("no entry " + std::to_string(n) + " in substream " + std::to_string(selected_substream_) +
                    " (it has " + std::to_string(selected_entries().size()) + ")");
}

void SubpictureSource::select_substream(int substream) {
  // The mask keeps the index into `entries` within 0..31: 35 becomes 3, -1 becomes 31.
  selected_substream_ = static_cast<uint8_t>(substream & kSubstreamMask);
  image.decoded_entry = -1;
}

int SubpictureSource::find_entry(int32_t time_ms, int64_t* start_ms) const {
  const std::vector<SubpictureEntry>& list = selected_entries();
  // Starts are compared by their low 32 bits as signed numbers, as frame times are 32-bit.
  auto start_of = [&list](size_t i) { return static_cast<int32_t>(static_cast<uint32_t>(list[i].start_ms)); };
  int n = static_cast<int>(list.size());
  // The last entry is settled here because the search below treats hi as exclusive and never
  // probes it.
  if (n > 0 && time_ms >= start_of(static_cast<size_t>(n - 1))) {
    *start_ms = start_of(static_cast<size_t>(n - 1));
    return n - 1;
  }
  if (n <= 1) return -1;
  int lo = 0;
  int hi = n - 1;
  int result = -1;
  // A probed start below the time stays in range as lo, so a result reset to -1 is found again.
  // With starts 0, 100, 200, 300 and time 150: mid 1 gives 1, mid 2 resets it, mid 1 gives 1 again
  // and ends the loop.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int32_t m = start_of(static_cast<size_t>(mid));
    if (time_ms == m) {
      *start_ms = m;
      return mid;
    }
    if (time_ms < m) {
      hi = mid;
      result = -1;
    } else {
      *start_ms = m;
      result = mid;
      lo = lo == mid ? mid + 1 : mid;
    }
  }
  return result;
}

int SubpictureSource::find_entry_at_ticks(int64_t ticks, int64_t* elapsed) const {
  const int32_t ms = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(floor_ms(ticks))));
  const int64_t past = ticks_past_ms(ticks);
  int64_t start = 0;
  int n = find_entry(ms, &start);
  const std::vector<SubpictureEntry>& list = selected_entries();
  // Of the entries that start within the frame's millisecond, the latest due to the tick.
  auto low_ms = [&list](int i) {
    return static_cast<int32_t>(static_cast<uint32_t>(list[static_cast<size_t>(i)].start_ms));
  };
  // With equal starts find_entry may return any of them, so step forward first.
  while (n >= 0 && static_cast<size_t>(n) + 1 < list.size() && low_ms(n + 1) == ms &&
         list[static_cast<size_t>(n) + 1].start_ticks_past_ms <= past) {
    ++n;
    start = ms;
  }
  // Tick 9050 is 100 ms and 50 ticks: an entry at 100 ms and 60 ticks is not due, so one at 20 ms
  // is taken, with 7250 ticks elapsed.
  while (n >= 0 && start == ms && list[static_cast<size_t>(n)].start_ticks_past_ms > past) {
    --n;
    if (n >= 0) start = static_cast<int32_t>(static_cast<uint32_t>(list[static_cast<size_t>(n)].start_ms));
  }
  if (n >= 0) *elapsed = (int64_t{ms} - start) * kTicksPerMs + past - list[static_cast<size_t>(n)].start_ticks_past_ms;
  return n;
}

void SubpictureImage::set_duration_ticks(int64_t ticks) {
  // Stopping one below kShownToTheEnd keeps a long finite duration from reading as endless; a
  // negative one becomes 0.
  const int64_t clamped = std::clamp<int64_t>(ticks, 0, int64_t{kShownToTheEnd - 1} * kTicksPerMs);
  duration_ms = static_cast<int32_t>(clamped / kTicksPerMs);
  duration_ticks_past_ms = static_cast<uint8_t>(clamped % kTicksPerMs);
}

int SubpictureSource::substream_of_language(int k) const {
  if (k >= 0 && static_cast<size_t>(k) < language_substreams.size()) return language_substreams[static_cast<size_t>(k)];
  return k & kSubstreamMask;
}

int SubpictureSource::language_of_substream(int substream) const {
  // Going upwards, the lowest language wins where several share a substream.
  for (size_t k = 0; k < language_codes.size(); ++k) {
    if (substream_of_language(static_cast<int>(k)) == substream) return static_cast<int>(k);
  }
  return -1;
}

const char* SubpictureSource::language_text(int k) const {
  if (k < 0 || static_cast<size_t>(k) >= language_codes.size()) return "";
  int row = find_language(language_codes[static_cast<size_t>(k)]);
  // Row 0 counts as unknown, like a negative row.
  return row > 0 ? kLanguageTable[static_cast<size_t>(row)].name : "";
}

bool SubpictureSource::language_name(int k, std::string* name) const {
  name->assign(language_text(k));
  return !name->empty();
}

}  // namespace norvix
