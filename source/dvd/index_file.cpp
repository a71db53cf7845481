// The index file (".idx"): frame rate, frame size and, per subpicture stream, its language
// code and the units found by the indexer. Flat little-endian records, no signature, then
// the files the index was made from.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <limits>
#include <new>
#include <vector>

#include "platform/file.h"
#include "source/common/byte_view.h"
#include "source/common/program_stream.h"
#include "source/dvd/dvd_title_source.h"
#include "source/vobsub/vobsub_source.h"

namespace norvix {
namespace {
// frame rate (float), width, height (int32), stream count (uint16)
constexpr size_t kIndexHeaderSize = 14;
constexpr size_t kFrameRateField = 0;
constexpr size_t kWidthField = 4;
constexpr size_t kHeightField = 8;
constexpr size_t kStreamCountField = 12;
// language code (uint16), entry count (int32)
constexpr size_t kStreamRecordHeaderSize = 6;
constexpr size_t kLanguageCodeField = 0;
constexpr size_t kEntryCountField = 2;
// position, start_ms (int64 each)
constexpr size_t kEntrySize = 16;
constexpr size_t kStartField = 8;
// After the stream records, a section that readers of the first layout never reached: the
// tag, the language count (uint16; records beyond it hold substreams no language shows), the
// file count (uint16), then per file its name's length (uint16), the name (no folder) and
// its size (int64). Files without it are indexes written before it existed.
constexpr char kFilesTag[] = "NVXF";
constexpr size_t kFilesTagSize = sizeof kFilesTag - 1;
constexpr size_t kLanguageCountField = kFilesTagSize;
constexpr size_t kFileCountField = kLanguageCountField + 2;
constexpr size_t kFilesHeadSize = kFileCountField + 2;
constexpr size_t kFileRecordHeadSize = 2;
constexpr size_t kFileSizeFieldSize = 8;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxFileCount = 1000;
// The largest files section those limits allow: bytes beyond it are refused unread.
constexpr int64_t kMaxFilesSectionSize =
    static_cast<int64_t>(kFilesHeadSize + kMaxFileCount * (kFileRecordHeadSize + kMaxNameLength + kFileSizeFieldSize));
// Entries are read through a buffer of this many, straight into their table: a file's bytes are
// never held twice.
constexpr size_t kEntriesPerRead = 4096;
// After the files section, the timing section of version 1 indexes (files without it are
// read as before, their starts in whole milliseconds): the tag, the version (uint16), the
// end of the timeline (int64 ticks, -1 unknown), the sector of the stream's first block
// (int64), the cell count (uint32) and per cell its first and last sector (uint32 each),
// start, end and playback time (int64 ticks each); then per stream record one byte per
// entry, the ticks of its start past its milliseconds (0..89).
constexpr char kTimingTag[] = "NVXT";
constexpr size_t kTimingTagSize = sizeof kTimingTag - 1;
constexpr uint16_t kTimingVersion = 1;
constexpr size_t kTimingHeadSize = kTimingTagSize + 2 + 8 + 8 + 4;
constexpr size_t kTimingEndField = kTimingTagSize + 2;
constexpr size_t kTimingSectorField = kTimingEndField + 8;
constexpr size_t kTimingCellCountField = kTimingSectorField + 8;
constexpr size_t kTimingCellSize = 4 + 4 + 8 + 8 + 8;
// What a probe of a sequence header can give (12-bit sizes, rates up to 60).
constexpr int32_t kMaxVideoSide = 4095;
constexpr float kMaxFrameRate = 60.0f;

void put_le(std::vector<uint8_t>* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_u16(std::vector<uint8_t>* out, uint64_t value) { put_le(out, value, sizeof(uint16_t)); }
void put_u32(std::vector<uint8_t>* out, uint64_t value) { put_le(out, value, sizeof(uint32_t)); }
void put_u64(std::vector<uint8_t>* out, uint64_t value) { put_le(out, value, sizeof(uint64_t)); }

uint64_t le64(ByteView bytes, size_t offset) {
  return static_cast<uint64_t>(bytes.le32(offset)) |
         (static_cast<uint64_t>(bytes.le32(offset + sizeof(uint32_t))) << 32);
}

uint32_t float_bits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float float_from_bits(uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The tables written: every language's, and every substream that has units (up to 32).
size_t record_count(const DvdTitleSource& source) {
  size_t count = std::min<size_t>(source.language_codes.size(), SubpictureSource::kSubstreamCount);
  for (size_t k = count; k < SubpictureSource::kSubstreamCount; ++k) {
    if (!source.entries[k].empty()) count = k + 1;
  }
  return count;
}

// Writes the whole index into `file`; false at the first write or flush that fails.
bool write_index(platform::File& file, const DvdTitleSource& source) {
  const size_t stream_count = record_count(source);
  const size_t language_count = std::min(source.language_codes.size(), stream_count);
  std::vector<uint8_t> record;
  put_u32(&record, float_bits(source.frame_rate));
  put_u32(&record, static_cast<uint32_t>(source.video_width));
  put_u32(&record, static_cast<uint32_t>(source.video_height));
  put_u16(&record, stream_count);
  if (!file.write(record.data(), record.size())) return false;
  for (size_t k = 0; k < stream_count; ++k) {
    const std::vector<SubpictureEntry>& table = source.entries[k];
    if (table.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    record.clear();
    record.reserve(kStreamRecordHeaderSize + kEntrySize * table.size());
    put_u16(&record, k < language_count ? source.language_codes[k] : 0);
    put_u32(&record, table.size());
    for (const SubpictureEntry& entry : table) {
      put_u64(&record, static_cast<uint64_t>(entry.position));
      put_u64(&record, static_cast<uint64_t>(entry.start_ms));
    }
    if (!file.write(record.data(), record.size()) || !file.flush()) return false;
  }
  record.assign(kFilesTag, kFilesTag + kFilesTagSize);
  put_u16(&record, language_count);
  const size_t file_count = std::min(source.files().size(), kMaxFileCount);
  put_u16(&record, file_count);
  for (size_t i = 0; i < file_count; ++i) {
    const FileEntry& entry = source.files()[i];
    const std::string name = base_name(entry.path).substr(0, kMaxNameLength);
    put_u16(&record, name.size());
    record.insert(record.end(), name.begin(), name.end());
    put_u64(&record, static_cast<uint64_t>(entry.size));
  }
  record.insert(record.end(), kTimingTag, kTimingTag + kTimingTagSize);
  put_u16(&record, kTimingVersion);
  put_u64(&record, static_cast<uint64_t>(source.title_end_ticks));
  put_u64(&record, static_cast<uint64_t>(source.sector_base));
  put_u32(&record, source.navigation_cells.size());
  for (const TimelineCell& cell : source.navigation_cells) {
    put_u32(&record, cell.first_sector);
    put_u32(&record, cell.last_sector);
    put_u64(&record, static_cast<uint64_t>(cell.start_ticks));
    put_u64(&record, static_cast<uint64_t>(cell.end_ticks));
    put_u64(&record, static_cast<uint64_t>(cell.playback_ticks));
  }
  for (size_t k = 0; k < stream_count; ++k) {
    for (const SubpictureEntry& entry : source.entries[k]) record.push_back(entry.start_ticks_past_ms);
  }
  return file.write(record.data(), record.size()) && file.flush();
}

// What the timing section gives.
struct Timing {
  int64_t end_ticks = -1;
  int64_t sector_base = 0;
  std::vector<TimelineCell> cells;
};

// The timing section from `bytes` (all the index holds after its files section), into
// `timing` and the entries' ticks.
Status read_timing_section(ByteView bytes, int64_t base,
                           std::array<std::vector<SubpictureEntry>, SubpictureSource::kSubstreamCount>& tables,
                           size_t stream_count, Timing* timing) {
  if (!bytes.contains(0, kTimingHeadSize) || std::memcmp(bytes.data(), kTimingTag, kTimingTagSize) != 0) {
    return make_error("bytes after the files section that are no timing section", base);
  }
  const uint16_t version = bytes.le16(kTimingTagSize);
  if (version != kTimingVersion) {
    return make_error("timing section of version " + std::to_string(version) + ", which this version cannot read",
                      base + static_cast<int64_t>(kTimingTagSize));
  }
  timing->end_ticks = static_cast<int64_t>(le64(bytes, kTimingEndField));
  timing->sector_base = static_cast<int64_t>(le64(bytes, kTimingSectorField));
  const size_t cell_count = bytes.le32(kTimingCellCountField);
  size_t entry_count = 0;
  for (size_t k = 0; k < stream_count; ++k) entry_count += tables[k].size();
  // The counts must fit the bytes left before anything is allocated for them.
  if (cell_count > (bytes.size() - kTimingHeadSize) / kTimingCellSize ||
      cell_count * kTimingCellSize + entry_count != bytes.size() - kTimingHeadSize) {
    return make_error("cell count " + std::to_string(cell_count) + " does not fit the timing section",
                      base + static_cast<int64_t>(kTimingCellCountField));
  }
  size_t at = kTimingHeadSize;
  timing->cells.resize(cell_count);
  for (TimelineCell& cell : timing->cells) {
    cell.first_sector = bytes.le32(at);
    cell.last_sector = bytes.le32(at + 4);
    cell.start_ticks = static_cast<int64_t>(le64(bytes, at + 8));
    cell.end_ticks = static_cast<int64_t>(le64(bytes, at + 16));
    cell.playback_ticks = static_cast<int64_t>(le64(bytes, at + 24));
    at += kTimingCellSize;
  }
  for (size_t k = 0; k < stream_count; ++k) {
    for (SubpictureEntry& entry : tables[k]) {
      const uint8_t past = bytes.u8(at);
      if (past >= kTicksPerMs) {
        return make_error("an entry's ticks past its millisecond are " + std::to_string(past) + ", above 89",
                          base + static_cast<int64_t>(at));
      }
      entry.start_ticks_past_ms = past;
      ++at;
    }
  }
  return success();
}

// The files the index was made from against the source's files.
Status check_files(const std::vector<FileEntry>& made_from, const std::vector<FileEntry>& files) {
  for (size_t i = 0; i < std::max(made_from.size(), files.size()); ++i) {
    if (i >= files.size()) return make_error(made_from[i].path + " is missing, but the index was made with it");
    const std::string name = base_name(files[i].path);
    if (i >= made_from.size()) return make_error(name + " was not there when the index was made");
    if (!same_name(made_from[i].path, name)) {
      for (const FileEntry& file : files) {
        if (same_name(base_name(file.path), made_from[i].path)) {
          return make_error(name + " is not one of the files the index was made from");
        }
      }
      return make_error(made_from[i].path + " is missing, but the index was made with it");
    }
    if (made_from[i].size != files[i].size) return make_error(name + " changed since the index was made");
  }
  return success();
}

// The files section from `bytes`: what the index holds after its records, up to the largest
// files section.
Status read_files_section(ByteView bytes, int64_t base, size_t stream_count, size_t* language_count,
                          std::vector<FileEntry>* made_from, size_t* section_end) {
  if (!bytes.contains(0, kFilesHeadSize) || std::memcmp(bytes.data(), kFilesTag, kFilesTagSize) != 0) {
    return make_error("bytes after the last stream record that are no files section", base);
  }
  *language_count = bytes.le16(kLanguageCountField);
  if (*language_count > stream_count) {
    return make_error("language count " + std::to_string(*language_count) + " is above the stream count " +
                          std::to_string(stream_count),
                      base + static_cast<int64_t>(kLanguageCountField));
  }
  const size_t file_count = bytes.le16(kFileCountField);
  size_t at = kFilesHeadSize;
  // Each file takes at least its two length fields: the count must fit what is left.
  if (file_count > (bytes.size() - at) / (kFileRecordHeadSize + kFileSizeFieldSize)) {
    return make_error("file count " + std::to_string(file_count) + " does not fit the file",
                      base + static_cast<int64_t>(kFileCountField));
  }
  made_from->clear();
  for (size_t i = 0; i < file_count; ++i) {
    const size_t length = bytes.le16(at);
    if (length == 0 || !bytes.contains(at + kFileRecordHeadSize, length + kFileSizeFieldSize)) {
      return make_error("file record " + std::to_string(i) + " is cut or empty", base + static_cast<int64_t>(at));
    }
    FileEntry entry;
    entry.path.assign(reinterpret_cast<const char*>(bytes.data() + at + kFileRecordHeadSize), length);
    entry.size = static_cast<int64_t>(le64(bytes, at + kFileRecordHeadSize + length));
    made_from->push_back(std::move(entry));
    at += kFileRecordHeadSize + length + kFileSizeFieldSize;
  }
  *section_end = at;
  return success();
}

bool read_exactly(platform::File& file, uint8_t* buffer, size_t count) {
  return file.read(buffer, count) == static_cast<int64_t>(count);
}
}  // namespace

Status DvdTitleSource::save_index(const std::string& path) {
  // Written beside the target and put in its place only when complete, so that a failure
  // never leaves a truncated index where a good one was.
  NORVIX_TRY(refuse_vobsub_index(path));
  platform::ReplacingFile out(path);
  NORVIX_TRY(out.start());
  if (!write_index(out.file(), *this)) {
    Status failed = out.status();
    out.discard();
    if (!failed.ok()) return failed;
    return Error{path, -1, "a stream holds more units than an index can record"};
  }
  return out.finish();
}

Status DvdTitleSource::load_index(const std::string& path) {
  Status loaded = read_index_file(path);
  return loaded.in_file(path);
}

Status DvdTitleSource::read_index_file(const std::string& path) {
  std::optional<int64_t> size = platform::file_size(path);
  if (!size) return make_error("no index file");
  if (*size <= 0) return make_error("the index file is empty");
  if (is_vobsub_index_file(path)) {
    return make_error("is a VobSub index, not a title's index: it is a source by itself, with its .sub");
  }
  platform::File file;
  if (!file.open_read(path)) return make_error(std::string("cannot open the index file: ") + std::strerror(errno));

  // Everything is checked and read into new tables first; the source changes only at the end.
  uint8_t header[kIndexHeaderSize];
  if (*size < static_cast<int64_t>(kIndexHeaderSize) || !read_exactly(file, header, kIndexHeaderSize)) {
    return make_error("the index ends inside its header", 0);
  }
  ByteView header_view(header, kIndexHeaderSize);
  const float rate = float_from_bits(header_view.le32(kFrameRateField));
  const int32_t width = static_cast<int32_t>(header_view.le32(kWidthField));
  const int32_t height = static_cast<int32_t>(header_view.le32(kHeightField));
  const size_t stream_count = header_view.le16(kStreamCountField);
  // Sizes and rates that no probe gives: the file is not an index of ours.
  if (!std::isfinite(rate) || rate < 0 || rate > kMaxFrameRate) {
    return make_error("frame rate " + std::to_string(rate) + " is not one a DVD video has", kFrameRateField);
  }
  if (width < 0 || height < 0 || width > kMaxVideoSide || height > kMaxVideoSide) {
    return make_error("video size " + std::to_string(width) + " x " + std::to_string(height) + " is beyond " +
                          std::to_string(kMaxVideoSide) + " x " + std::to_string(kMaxVideoSide),
                      kWidthField);
  }
  if (stream_count > static_cast<size_t>(kSubstreamCount)) {
    return make_error("stream count " + std::to_string(stream_count) + " is above 32", kStreamCountField);
  }

  // Each unit begins at a pack of its own, so the VOB files bound the entries of all records
  // together: a count beyond that is refused before anything is read or allocated for it.
  const int64_t pack_count = (total_size() + program_stream::kPackSize - 1) / program_stream::kPackSize;
  int64_t units_left = pack_count;

  std::vector<uint16_t> codes(stream_count);
  std::array<std::vector<SubpictureEntry>, kSubstreamCount> tables;
  int64_t left = *size - static_cast<int64_t>(kIndexHeaderSize);
  std::vector<uint8_t> bytes(kEntriesPerRead * kEntrySize);
  for (size_t k = 0; k < stream_count; ++k) {
    const int64_t at = *size - left;
    // Every record still to come needs at least its own head.
    const int64_t heads_after =
        static_cast<int64_t>(stream_count - k - 1) * static_cast<int64_t>(kStreamRecordHeaderSize);
    uint8_t record[kStreamRecordHeaderSize];
    if (left < static_cast<int64_t>(kStreamRecordHeaderSize) || !read_exactly(file, record, sizeof record)) {
      return make_error("the index ends inside stream record " + std::to_string(k), at);
    }
    left -= static_cast<int64_t>(kStreamRecordHeaderSize);
    ByteView record_view(record, sizeof record);
    codes[k] = record_view.le16(kLanguageCodeField);
    const int64_t count = static_cast<int32_t>(record_view.le32(kEntryCountField));
    const int64_t count_at = at + static_cast<int64_t>(kEntryCountField);
    // All in 64 bits: the count must fit in what the file holds and in what the VOB files can
    // hold, before anything is allocated for it.
    if (count < 0 || count > (left - heads_after) / static_cast<int64_t>(kEntrySize)) {
      return make_error(
          "entry count " + std::to_string(count) + " of stream record " + std::to_string(k) + " does not fit the file",
          count_at);
    }
    if (count > units_left) {
      return make_error("entry count " + std::to_string(count) + " of stream record " + std::to_string(k) +
                            " is more than the " + std::to_string(pack_count) + " packs of the VOB files can hold",
                        count_at);
    }
    std::vector<SubpictureEntry>& table = tables[k];
    if (static_cast<uint64_t>(count) > table.max_size()) {
      return make_error("entry count " + std::to_string(count) + " is more than this build can hold", count_at);
    }
    try {
      table.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      return make_error("not enough memory for " + std::to_string(count) + " entries", count_at);
    }
    units_left -= count;
    for (size_t first = 0; first < table.size(); first += kEntriesPerRead) {
      const size_t n = std::min(kEntriesPerRead, table.size() - first);
      if (!read_exactly(file, bytes.data(), n * kEntrySize)) return make_error("cannot read the index's entries", at);
      ByteView entry_view(bytes.data(), n * kEntrySize);
      for (size_t i = 0; i < n; ++i) {
        table[first + i].position = static_cast<int64_t>(le64(entry_view, i * kEntrySize));
        table[first + i].start_ms = static_cast<int64_t>(le64(entry_view, i * kEntrySize + kStartField));
      }
    }
    left -= count * static_cast<int64_t>(kEntrySize);
  }

  size_t language_count = stream_count;
  Timing timing;
  if (left != 0) {
    // The files section, then the timing section, each bounded by what its own counts can
    // need: the files by their limits, the cells by the packs of the VOB files (each begins at
    // a navigation pack of its own) and the entries' bytes by the entries read above.
    const int64_t at = *size - left;
    int64_t entry_count = 0;
    for (size_t k = 0; k < stream_count; ++k) entry_count += static_cast<int64_t>(tables[k].size());
    const int64_t most_timing =
        static_cast<int64_t>(kTimingHeadSize) + pack_count * static_cast<int64_t>(kTimingCellSize) + entry_count;
    if (left > kMaxFilesSectionSize + most_timing) {
      return make_error("bytes after the last stream record that are no files section and timing section", at);
    }
    // The files section lies within its largest size; what the reading gives beyond it is the
    // timing section's start.
    bytes.resize(static_cast<size_t>(std::min(left, kMaxFilesSectionSize)));
    if (!read_exactly(file, bytes.data(), bytes.size())) return make_error("cannot read the files section", at);
    std::vector<FileEntry> made_from;
    size_t files_end = 0;
    NORVIX_TRY(read_files_section(ByteView(bytes.data(), bytes.size()), at, stream_count, &language_count, &made_from,
                                  &files_end));
    NORVIX_TRY(check_files(made_from, files()));
    const int64_t timing_at = at + static_cast<int64_t>(files_end);
    const int64_t timing_size = left - static_cast<int64_t>(files_end);
    if (timing_size > most_timing) {
      return make_error("bytes after the files section that are more than a timing section holds", timing_at);
    }
    if (timing_size != 0) {
      const size_t read_before = bytes.size();
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(files_end));
      try {
        bytes.resize(static_cast<size_t>(timing_size));
      } catch (const std::bad_alloc&) {
        return make_error("not enough memory for the timing section", timing_at);
      }
      const size_t held = read_before - files_end;
      if (!read_exactly(file, bytes.data() + held, bytes.size() - held)) {
        return make_error("cannot read the timing section", timing_at);
      }
      NORVIX_TRY(read_timing_section(ByteView(bytes.data(), bytes.size()), timing_at, tables, stream_count, &timing));
    }
  }
  uint8_t extra = 0;
  if (file.read(&extra, 1) != 0) return make_error("the index grew while it was read");
  if (left == 0) {
    // Indexes written before the files section hold only the first substreams, one per
    // language: a language the stream map sends further has lost its units there.
    for (size_t k = 0; k < language_substreams.size(); ++k) {
      const size_t substream = language_substreams[k];
      if (substream != k && substream >= stream_count) {
        return make_error("the index holds no substream " + std::to_string(substream) + ", which language " +
                          std::to_string(k) + " shows");
      }
    }
  }

  codes.resize(language_count);
  frame_rate = rate;
  video_width = width;
  video_height = height;
  language_codes = std::move(codes);
  entries = std::move(tables);
  title_end_ticks = timing.end_ticks;
  sector_base = timing.sector_base;
  navigation_cells = std::move(timing.cells);
  image.decoded_entry = -1;
  return success();
}

}  // namespace norvix
