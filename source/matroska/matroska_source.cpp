#include "source/matroska/matroska_source.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "platform/file.h"
#include "source/common/unit_decoder.h"
#include "source/matroska/block_time.h"
#include "source/matroska/cluster_reader.h"
#include "source/matroska/content_encoding.h"
#include "source/matroska/ebml_reader.h"
#include "source/matroska/matroska_ids.h"
#include "source/matroska/track_entry.h"

namespace norvix {

namespace mk = matroska;
using ebml::ElementHeader;

namespace {

constexpr size_t kMaxDocTypeLength = 64;
// Units are at most 65535 bytes: an inflated frame larger than that is no unit.
constexpr size_t kMaxUnitSize = 0xFFFF;
// Ticks of the 90 kHz clock per nanosecond, for the file's Duration (a float).
constexpr double kClockTicksPerNs = static_cast<double>(kTicksPerMs) / 1e6;
// Progress is reported after this many bytes.
constexpr int64_t kProgressStep = int64_t{64} * 1024 * 1024;

// The grey ramp that mkvmerge writes for a VobSub track that came without a palette: a file
// looks the same in Norvix before and after such a remux, and every index is visible.
constexpr std::array<uint32_t, SubpictureSource::kPaletteSize> kDefaultPalette = {
    0xBEBEBE, 0x171717, 0x5F5F5F, 0xE7E7E7, 0x828282, 0x828282, 0x828282, 0x828282,
    0x828282, 0x828282, 0x828282, 0x828282, 0xBEBEBE, 0x000000, 0xF6F6F6, 0x828282};

// A text from the file as a message may quote it: printable, on one line, short.
std::string quoted(const std::string& text) {
  constexpr size_t kMaxQuoted = 40;
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < kMaxQuoted; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return out + (text.size() > kMaxQuoted ? "...\"" : "\"");
}

// The frames of one language in time order, stably: the files' order among equal times. Files
// hold their blocks in time order nearly always, and then nothing is moved.
void sort_by_time(std::vector<SubpictureEntry>& entries, std::vector<uint32_t>& sizes) {
  const auto earlier = [](const SubpictureEntry& a, const SubpictureEntry& b) {
    return a.start_ticks() < b.start_ticks();
  };
  if (std::is_sorted(entries.begin(), entries.end(), earlier)) return;
  std::vector<uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return earlier(entries[a], entries[b]); });
  std::vector<SubpictureEntry> sorted_entries;
  std::vector<uint32_t> sorted_sizes;
  sorted_entries.reserve(entries.size());
  sorted_sizes.reserve(sizes.size());
  for (const uint32_t i : order) {
    sorted_entries.push_back(entries[i]);
    sorted_sizes.push_back(sizes[i]);
  }
  entries = std::move(sorted_entries);
  sizes = std::move(sorted_sizes);
}

}  // namespace

// One pass over the file: the EBML header, the Segment's top-level elements in order, the
// tracks, and every block of an S_VOBSUB track.
class MatroskaSource::Scanner {
 public:
  Scanner(MatroskaSource& source, ProgressCallback progress) : source_(source), progress_(progress) {}

  Status run(const std::string& path) {
    NORVIX_TRY(reader_.open(path));
    const int64_t file_end = reader_.file_size();
    Result<ElementHeader> head = reader_.read_header(0, file_end);
    if (!head || head->id != mk::kEbmlHeader) return reader_.error_at(0, "not a Matroska file (no EBML header)");
    NORVIX_TRY(read_ebml_header(*head));
    // Void elements may stand before the Segment.
    int64_t pos = head->end();
    Result<ElementHeader> segment = reader_.read_header(pos, file_end, true);
    while (segment && segment->id == mk::kVoid) {
      pos = segment->end();
      segment = reader_.read_header(pos, file_end, true);
    }
    if (!segment) return segment.error();
    if (segment->id != mk::kSegment) return reader_.error_at(pos, "no Segment after the EBML header");
    // A file cut short (a download, a copy that failed) is read as far as it goes, and says so.
    NORVIX_TRY(read_segment(*segment));
    if (segment->cut && tracks_seen_) {
      note_damage(reader_.error_at(file_end, "the file ends before its Segment does: it is cut short"));
    }
    if (source_.tracks_.empty()) {
      if (!tracks_seen_) return reader_.error_at(-1, "no track list (Tracks) in the file");
      return reader_.error_at(-1, "no DVD subtitle track (S_VOBSUB) in the file");
    }
    return finish();
  }

 private:
  Status read_ebml_header(const ElementHeader& header) {
    for (int64_t pos = header.data_offset; pos < header.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, header.end());
      if (!e) return e.error();
      if (e->id == mk::kDocType) {
        Result<std::string> doc_type = reader_.read_string(*e, kMaxDocTypeLength);
        if (!doc_type) return doc_type.error();
        if (*doc_type != mk::kDocTypeMatroska && *doc_type != mk::kDocTypeWebm) {
          return reader_.error_at(e->offset, "document type " + quoted(*doc_type) + " is not Matroska");
        }
      } else if (e->id == mk::kEbmlMaxIdLength || e->id == mk::kEbmlMaxSizeLength) {
        Result<uint64_t> limit = reader_.read_unsigned(*e);
        if (!limit) return limit.error();
        const uint64_t most = e->id == mk::kEbmlMaxIdLength ? ebml::kMaxIdLength : ebml::kMaxSizeLength;
        if (*limit > most) return reader_.error_at(e->offset, "EBML lengths beyond " + std::to_string(most) + " bytes");
      }
      pos = e->end();
    }
    return success();
  }

  // The first damage passed over is kept; reading goes on at the next top-level element.
  void note_damage(const Error& error) { source_.note_load_damage(error); }

  Status read_segment(const ElementHeader& segment) {
    segment_end_ = segment.end();
    int64_t next_report = kProgressStep;
    for (int64_t pos = segment.data_offset; pos < segment_end_;) {
      if (progress_ != nullptr && pos >= next_report) {
        next_report = pos + kProgressStep;
        if (!progress_("Reading", static_cast<float>(static_cast<double>(pos) / reader_.file_size()), false)) {
          return reader_.error_at(pos, "reading stopped");
        }
      }
      // A Cluster cut short (by the file's end, or a damaged size) still gives the blocks
      // that lie wholly inside what is there; it ends as one of unknown size does.
      Result<ElementHeader> e = reader_.read_header(pos, segment_end_, true);
      if (e && e->cut) {
        const Error cut =
            reader_.error_at(pos, "element " + ebml::id_text(e->id) + " runs past the end of its Segment");
        if (e->id != mk::kCluster) {
          e = cut;
        } else if (tracks_seen_) {
          note_damage(cut);
          e->unknown_size = true;
        }
      }
      if (!e) {
        // Before the tracks are known there is nothing to keep: the file is not usable.
        if (!tracks_seen_) return e.error();
        note_damage(e.error());
        pos = resync(pos + 1);
        continue;
      }
      if (e->id == mk::kEbmlHeader || e->id == mk::kSegment) break;  // a second segment: not ours
      Result<int64_t> next = read_top_level(*e);
      if (!next) {
        if (!tracks_seen_) return next.error();
        note_damage(next.error());
        pos = resync(e->offset + 1);
        continue;
      }
      pos = *next;
    }
    return success();
  }

  // A Cluster's blocks; what reading them passed over comes before what stopped it, if anything did.
  Result<int64_t> read_cluster(const ElementHeader& cluster) {
    std::optional<Error> passed_over;
    Result<int64_t> next =
        mk::ClusterReader(reader_, source_.tracks_, found_, passed_over).read(cluster, timestamp_scale_);
    if (passed_over) note_damage(*passed_over);
    return next;
  }

  // Reads or passes over one top-level element; the position after it.
  Result<int64_t> read_top_level(const ElementHeader& e) {
    switch (e.id) {
      case mk::kInfo:
        NORVIX_TRY(read_info(e));
        return e.end();
      case mk::kTracks:
        if (!tracks_seen_) NORVIX_TRY(read_tracks(e));
        tracks_seen_ = true;
        return e.end();
      case mk::kCluster:
        if (!tracks_seen_) {
          note_damage(reader_.error_at(e.offset, "a Cluster before the track list is passed over"));
          if (e.unknown_size) return reader_.error_at(e.offset, "a Cluster of unknown size before the track list");
          return e.end();
        }
        return read_cluster(e);
      case mk::kSimpleBlock:
      case mk::kBlockGroup:
      case mk::kBlock:
        // Blocks stand in a Cluster, which gives their time: such a block (after a Cluster whose
        // size is damaged, say) has none.
        note_damage(reader_.error_at(e.offset, "a block outside any Cluster, which would give its time"));
        return e.end();
      default:
        // An element of unknown size can only be passed over by what follows it.
        if (e.unknown_size)
          return reader_.error_at(e.offset, "element " + ebml::id_text(e.id) + " has an unknown size");
        return e.end();
    }
  }

  // The next position from `from` on where a top-level element starts whose header fits the
  // Segment, or the Segment's end.
  int64_t resync(int64_t from) {
    constexpr size_t kChunk = 64 * 1024;
    for (int64_t pos = from; pos + ebml::kMaxIdLength <= segment_end_;) {
      Result<ByteView> bytes = reader_.view(pos, kChunk);
      if (!bytes || bytes->size() < static_cast<size_t>(ebml::kMaxIdLength)) break;
      const size_t last = bytes->size() - ebml::kMaxIdLength;
      size_t found = last + 1;
      for (size_t i = 0; i <= last; ++i) {
        if (bytes->u8(i) >= 0x10 && bytes->u8(i) <= 0x1F && mk::is_top_level(bytes->be32(i))) {
          found = i;
          break;
        }
      }
      if (found <= last) {
        const int64_t candidate = pos + static_cast<int64_t>(found);
        Result<ElementHeader> e = reader_.read_header(candidate, segment_end_);
        if (e && e->id != mk::kEbmlHeader && e->id != mk::kSegment) return candidate;
        pos = candidate + 1;
      } else {
        pos += static_cast<int64_t>(last + 1);
      }
    }
    return segment_end_;
  }

  Status read_info(const ElementHeader& info) {
    for (int64_t pos = info.data_offset; pos < info.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, info.end());
      if (!e) return e.error();
      if (e->id == mk::kTimestampScale) {
        Result<uint64_t> scale = reader_.read_unsigned(*e);
        if (!scale) return scale.error();
        if (*scale == 0 || *scale > mk::kMaxTimestampScale) {
          return reader_.error_at(e->offset, "TimestampScale " + std::to_string(*scale) + " ns is out of range");
        }
        timestamp_scale_ = *scale;
      } else if (e->id == mk::kDuration) {
        Result<double> duration = reader_.read_float(*e);
        if (!duration) return duration.error();
        duration_ticks_ = *duration;
      }
      pos = e->end();
    }
    return success();
  }

  Status read_tracks(const ElementHeader& tracks) {
    for (int64_t pos = tracks.data_offset; pos < tracks.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, tracks.end());
      if (!e) return e.error();
      if (e->id == mk::kTrackEntry) NORVIX_TRY(take_track(*e));
      pos = e->end();
    }
    return success();
  }

  // The first video track gives the picture's size and rate; each S_VOBSUB track is a language.
  Status take_track(const ElementHeader& element) {
    Result<mk::TrackEntry> entry = mk::read_track_entry(reader_, element);
    if (!entry) return entry.error();
    MatroskaTrack& track = entry->track;
    if (entry->type == mk::kTrackTypeVideo) {
      if (video_width_ == 0 && entry->pixel_width > 0 && entry->pixel_height > 0) {
        video_width_ = entry->pixel_width;
        video_height_ = entry->pixel_height;
        if (track.default_duration_ns > 0)
          frame_rate_ = static_cast<float>(1e9 / static_cast<double>(track.default_duration_ns));
      }
      return success();
    }
    if (!entry->is_vobsub()) return success();
    if (track.number == 0) return reader_.error_at(element.offset, "an S_VOBSUB track without a track number");
    for (const MatroskaTrack& other : source_.tracks_) {
      if (other.number == track.number)
        return reader_.error_at(element.offset, "two tracks numbered " + std::to_string(track.number));
    }
    if (source_.tracks_.size() >= static_cast<size_t>(kSubstreamCount)) {
      note_damage(reader_.error_at(
          element.offset,
          "more than 32 S_VOBSUB tracks; track " + std::to_string(track.number) + " and those after it are left out"));
      return success();
    }
    if (entry->codec_private_damage) note_damage(*entry->codec_private_damage);
    if (subtitle_width_ == 0 && entry->subtitle_width > 0) {
      subtitle_width_ = entry->subtitle_width;
      subtitle_height_ = entry->subtitle_height;
    }
    source_.tracks_.push_back(std::move(track));
    return success();
  }

  // Every language's units in ascending start time.
  Status finish() {
    source_.video_width = subtitle_width_ > 0 ? subtitle_width_ : video_width_ > 0 ? video_width_ : kDefaultWidth;
    source_.video_height = subtitle_width_ > 0 ? subtitle_height_ : video_width_ > 0 ? video_height_ : kDefaultHeight;
    source_.frame_rate = frame_rate_;
    // A last unit that nothing stops stays to the end of the file, as players show it.
    const double end_ticks = duration_ticks_ * static_cast<double>(timestamp_scale_) * kClockTicksPerNs;
    // A Duration beyond the timeline says nothing that can be shown: the end stays unknown.
    if (end_ticks > 0 && end_ticks <= static_cast<double>(kMaxTimelineTicks))
      source_.title_end_ticks = static_cast<int64_t>(end_ticks);
    for (size_t k = 0; k < source_.tracks_.size(); ++k) {
      source_.language_codes.push_back(source_.tracks_[k].code);
      sort_by_time(found_.entries[k], found_.sizes[k]);
      source_.entries[k] = std::move(found_.entries[k]);
      source_.frame_sizes_[k] = std::move(found_.sizes[k]);
    }
    if (progress_ != nullptr) progress_("Reading", 1.0f, true);
    return success();
  }

  MatroskaSource& source_;
  ProgressCallback progress_;
  ebml::Reader reader_;
  int64_t segment_end_ = 0;
  bool tracks_seen_ = false;
  uint64_t timestamp_scale_ = mk::kDefaultTimestampScale;
  int32_t subtitle_width_ = 0;
  int32_t subtitle_height_ = 0;
  int32_t video_width_ = 0;
  int32_t video_height_ = 0;
  float frame_rate_ = 0.0f;
  double duration_ticks_ = 0;  // Info's Duration, in TimestampScale ticks
  mk::FoundFrames found_;
};

Result<std::unique_ptr<MatroskaSource>> MatroskaSource::open(const std::string& path, int substream,
                                                             ProgressCallback progress) {
  try {
    std::unique_ptr<MatroskaSource> source(new MatroskaSource(substream, progress));
    source->path_ = path;
    Scanner scanner(*source, progress);
    Status read = scanner.run(path);
    if (!read) return read.error();
    if (!source->add_file(path)) return Error{path, -1, "the file cannot be read"};
    return source;
  } catch (const std::bad_alloc&) {
    return Error{path, -1, "out of memory while reading the file"};
  }
}

bool MatroskaSource::is_matroska(const std::string& path) {
  platform::File file;
  if (!file.open_read(path)) return false;
  uint8_t magic[4] = {};
  if (file.read(magic, sizeof magic) != static_cast<int64_t>(sizeof magic)) return false;
  return ByteView(magic, sizeof magic).be32(0) == mk::kEbmlHeader;
}

SubpictureSource* MatroskaSource::clone() const {
  return copy_or_null([this] { return new MatroskaSource(*this); });
}

std::optional<DrawingSettings> MatroskaSource::initial_settings() const {
  const size_t k = static_cast<size_t>(selected_substream());
  return k < tracks_.size() && tracks_[k].settings ? *tracks_[k].settings : DrawingSettings();
}

bool MatroskaSource::palette_known() const {
  const size_t k = static_cast<size_t>(selected_substream());
  return k < tracks_.size() && tracks_[k].palette.has_value();
}

void MatroskaSource::use_palette(const Palette& palette) {
  for (MatroskaTrack& track : tracks_) track.palette = palette;
}

const SubpictureSource::Palette& MatroskaSource::unit_palette(int n) const {
  // A substream beyond the tracks has no units; it shows the first track's colours.
  const size_t selected = static_cast<size_t>(selected_substream());
  const size_t k = selected < tracks_.size() ? selected : 0;
  if (k < tracks_.size() && tracks_[k].palette) return *tracks_[k].palette;
  return greys_or(n, kDefaultPalette);
}

Result<std::vector<uint8_t>> MatroskaSource::read_unit(int n) {
  const size_t k = static_cast<size_t>(selected_substream());
  if (k >= tracks_.size() || n < 0 || static_cast<size_t>(n) >= entries[k].size()) {
    return make_error("no unit " + std::to_string(n) + " in the stream");
  }
  const int64_t offset = entries[k][static_cast<size_t>(n)].position;
  const uint32_t size = frame_sizes_[k][static_cast<size_t>(n)];
  try {
    std::vector<uint8_t> frame(size);
    if (seek(offset, 0) != offset || (size > 0 && read(frame.data(), size) != static_cast<int64_t>(size))) {
      return Error{path_, offset, "the frame is cut short by the end of the file"};
    }
    const MatroskaTrack& track = tracks_[k];
    Result<std::vector<uint8_t>> decoded = mk::undo_encodings(std::move(frame), track.encodings, kMaxUnitSize, offset);
    if (!decoded) return decoded.in_file(path_).error();
    frame = std::move(*decoded);
    if (frame.size() < kUnitHeadSize) return Error{path_, offset, "the frame is too short for a subpicture unit"};
    const uint32_t unit_size = ByteView(frame.data(), frame.size()).be16(0);
    if (unit_size < kUnitHeadSize) return Error{path_, offset, "the unit's size field is below 4"};
    // The unit is what its size field says: bytes after it are padding, bytes it lacks read 0,
    // as for a unit gathered from packs.
    frame.resize(unit_size, 0);
    return frame;
  } catch (const std::bad_alloc&) {
    return Error{path_, offset, "out of memory for the unit"};
  }
}

}  // namespace norvix
