// The program-stream indexer: one pass over every 2048-byte block, an entry for each
// subpicture packet that carries a time stamp, times made continuous across clock resets.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <new>
#include <vector>

#include "platform/thread.h"
#include "source/dvd/clock_unroller.h"
#include "source/common/program_stream.h"
#include "source/dvd/dvd_title_source.h"
#include "source/vobsub/vobsub_source.h"

namespace norvix {
namespace {
namespace ps = program_stream;

// Blocks read per call on the scanning thread: far fewer calls than a read and a seek per
// block, and the run stays in the processor's cache until it is scanned.
constexpr uint32_t kIndexRunBlocks = 64;
// Blocks of a run that threads read ahead: they hand it over to the scan from another
// processor's cache, so fewer and longer runs.
constexpr uint32_t kReadAheadRunBlocks = 512;
// From this size on, when more than one processor is there, threads read the files ahead of
// the scan: copying from the system's file cache is what the scan of a title waits for.
constexpr int64_t kReadAheadMinBytes = 32LL * 1024 * 1024;
// Three readers copy a title in about half the time one takes; more gain less, and take
// processors from the rest of the machine.
constexpr int kMaxIndexReaders = 3;
}  // namespace

Error DvdTitleSource::missing_bytes_error(int64_t stream_position) const {
  int64_t file_start = 0;
  for (const FileEntry& file : files()) {
    if (stream_position < file_start + file.size) {
      return Error{file.path, stream_position - file_start,
                   "the file ends here, before the " + std::to_string(file.size) +
                       " bytes it had when indexing began (it shrank, or cannot be read any more); no index written"};
    }
    file_start += file.size;
  }
  return make_error("the VOB files end before the size they had when indexing began; no index written");
}

int64_t DvdTitleSource::first_missing_byte() const {
  int64_t file_start = 0;
  for (const FileEntry& file : files()) {
    const std::optional<int64_t> size = platform::file_size(file.path);
    if (!size || *size < file.size) return file_start + (size ? *size : 0);
    file_start += file.size;
  }
  return -1;
}

Status DvdTitleSource::create_index(const std::string& index_path) {
  // Refused before the scan, not after it.
  NORVIX_TRY(refuse_vobsub_index(index_path));
  // The scan reads every byte front to back: the system may read far ahead.
  set_read_pattern(platform::ReadPattern::kSequential);
  try {
    Status saved = scan_and_save_index(index_path);
    set_read_pattern(platform::ReadPattern::kNormal);
    return saved;
  } catch (const std::bad_alloc&) {
    set_read_pattern(platform::ReadPattern::kNormal);
    // Out of memory for the tables: no half index may be shown or exported.
    for (auto& table : entries) table.clear();
    return make_error("out of memory for the index tables");
  }
}

Status DvdTitleSource::scan_and_save_index(const std::string& index_path) {
  const int64_t total = total_size();
  if (total == 0) return make_error("no VOB data to index");

  for (auto& table : entries) table.clear();
  image.decoded_entry = -1;
  const int64_t saved_position = position();

  int readers = index_readers;
  if (readers < 0) {
    const int processors = platform::processors_available();
    readers = total >= kReadAheadMinBytes && processors > 1 ? std::min(processors, kMaxIndexReaders) : 0;
  }
  ClockUnroller clock(frame_ticks(frame_rate));
  bool sector_found = false;
  sector_base = 0;
  const double total_size_as_double = static_cast<double>(total);

  // Every byte counts: an index made over a file that shrank meanwhile (a copy still being
  // written, a network share) would load later as complete while it lacks the lost units.
  ps::BlockWalk walk;
  {
    // The threads reading ahead end with the walk.
    RunReader runs(*this, readers > 0 ? kReadAheadRunBlocks : kIndexRunBlocks, readers);
    walk = ps::for_each_block(runs, ps::MissingBytes::kStop, [&](int64_t block_position, ByteView block) {
      // The clock of every block counts, pack or not.
      clock.on_clock(ps::decode_scr(block));
      ps::NavigationPack nav;
      if (ps::parse_navigation(block, &nav)) {
        // The first navigation pack ties the stream's blocks to the title set's sectors.
        if (!sector_found) {
          sector_found = true;
          sector_base = static_cast<int64_t>(nav.sector) - block_position / ps::kPackSize;
        }
        clock.on_navigation(nav.sector, nav.start_ptm, nav.end_ptm, nav.vob_id, nav.cell_id,
                            cell_playback_ticks(nav.vob_id, nav.cell_id));
        return true;
      }

      const bool video = ps::is_stamped_packet(block, ps::kVideoStream0Code);
      const bool private_stream = !video && ps::is_stamped_packet(block, ps::kPrivateStream1Code);
      if (!video && !private_stream) return true;

      const int64_t time = clock.on_time_stamp(ps::decode_pts(block), video);
      if (!private_stream) return true;

      // A packet without a payload byte has no substream id; it makes no entry.
      const ByteView payload = ps::pes_payload(block);
      if (payload.empty()) return true;
      const uint8_t id = payload.u8(0);
      if ((id & ps::kSubpictureIdMask) != ps::kSubpictureIdBase) return true;

      if (progress != nullptr &&
          !progress("Indexing...", static_cast<float>(static_cast<double>(block_position) / total_size_as_double),
                    false)) {
        return false;
      }
      entries[id & ps::kSubstreamNumberMask].push_back(
          SubpictureEntry{block_position, floor_ms(time), ticks_past_ms(time)});
      return true;
    });
  }

  // A file cut behind the scan, or before threads that read ahead reached its end, is caught
  // here; one cut while a thread read it ends where it ends now, not where that read stopped.
  if (walk.completed || walk.missing_at >= 0) {
    const int64_t missing_now = first_missing_byte();
    if (missing_now >= 0 && (walk.missing_at < 0 || missing_now < walk.missing_at)) walk.missing_at = missing_now;
  }
  if (!walk.completed || walk.missing_at >= 0) {
    // Stopped or cut: no half index may be shown or exported.
    for (auto& table : entries) table.clear();
    if (walk.missing_at >= 0) return missing_bytes_error(walk.missing_at);
    return make_error("stopped; no index written");
  }
  navigation_cells = clock.cells();
  title_end_ticks = clock.end_ticks();
  if (progress != nullptr) progress("Indexing finished", 1.0f, true);
  if (language_codes.empty()) {
    // An IFO that lists no stream (damaged, or another title's) would make an index that
    // shows nothing; the index there may be a good one.
    int substreams = 0;
    for (const auto& table : entries) substreams += !table.empty();
    if (substreams > 0) {
      for (auto& table : entries) table.clear();
      const std::string& named = ifo_path_.empty() ? files().front().path : ifo_path_;
      return Error{named, -1,
                   "no subpicture stream listed in the IFO, but the VOB files hold subpicture packs of " +
                       std::to_string(substreams) + " substream(s); no index written"};
    }
  }
  NORVIX_TRY(save_index(index_path));
  seek(saved_position, 0);
  return success();
}

}  // namespace norvix
