// The index file (".idx"): frame rate, frame size and, per subpicture stream, its language
// code and the units found by the indexer. Flat little-endian records, no signature.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/file.h"
#include "source/byte_view.h"
#include "source/subpicture_source.h"

namespace norvix {
namespace {
// frame rate (float), width, height (int32), stream count (uint16)
constexpr size_t kIndexHeaderSize = 14;
// language code (uint16), entry count (int32)
constexpr size_t kStreamRecordHeaderSize = 6;
// position, start_ms (int64 each)
constexpr size_t kEntrySize = 16;

void put_le(std::vector<uint8_t>* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t le64(ByteView bytes, size_t offset) {
  return static_cast<uint64_t>(bytes.le32(offset)) | (static_cast<uint64_t>(bytes.le32(offset + 4)) << 32);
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

bool read_exactly(platform::File& file, uint8_t* buffer, size_t count) {
  return file.read(buffer, count) == static_cast<int64_t>(count);
}

// Writes the whole index into `file`; false at the first write or flush that fails.
bool write_index(platform::File& file, const SubpictureSource& source, size_t stream_count) {
  std::vector<uint8_t> record;
  put_le(&record, float_bits(source.frame_rate), 4);
  put_le(&record, static_cast<uint32_t>(source.video_width), 4);
  put_le(&record, static_cast<uint32_t>(source.video_height), 4);
  put_le(&record, stream_count, 2);
  if (!file.write(record.data(), record.size())) return false;
  for (size_t k = 0; k < stream_count; ++k) {
    const std::vector<SubpictureEntry>& table = source.entries[k];
    if (table.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    record.clear();
    record.reserve(kStreamRecordHeaderSize + kEntrySize * table.size());
    put_le(&record, source.language_codes[k], 2);
    put_le(&record, table.size(), 4);
    for (const SubpictureEntry& entry : table) {
      put_le(&record, static_cast<uint64_t>(entry.position), 8);
      put_le(&record, static_cast<uint64_t>(entry.start_ms), 8);
    }
    if (!file.write(record.data(), record.size()) || !file.flush()) return false;
  }
  return file.flush();
}
}  // namespace

bool SubpictureSource::save_index(const std::string& path) {
  // Only 32 tables exist; codes beyond them have nothing to store.
  const size_t stream_count = std::min<size_t>(language_codes.size(), kStreamCount);
  // Written beside the target and put in its place only when complete, so that a failure
  // never leaves a truncated index where a good one was.
  platform::ReplacingFile out(path);
  return out.create() && write_index(out.file(), *this, stream_count) && out.commit();
}

bool SubpictureSource::load_index(const std::string& path) {
  std::optional<int64_t> size = platform::file_size(path);
  if (!size || *size <= 0) return false;
  platform::File file;
  if (!file.open_read(path)) return false;

  // Everything is checked and read into new tables first; the source changes only at the end.
  uint8_t header[kIndexHeaderSize];
  if (*size < static_cast<int64_t>(kIndexHeaderSize) || !read_exactly(file, header, kIndexHeaderSize)) return false;
  ByteView header_view(header, kIndexHeaderSize);
  const float rate = float_from_bits(header_view.le32(0));
  const int32_t width = static_cast<int32_t>(header_view.le32(4));
  const int32_t height = static_cast<int32_t>(header_view.le32(8));
  const size_t stream_count = header_view.le16(12);
  // Sizes and rates that no probe gives: the file is not an index of ours.
  if (!std::isfinite(rate) || rate < 0 || width < 0 || height < 0) return false;
  if (stream_count > static_cast<size_t>(kStreamCount)) return false;

  std::vector<uint16_t> codes(stream_count);
  std::array<std::vector<SubpictureEntry>, kStreamCount> tables;
  int64_t left = *size - static_cast<int64_t>(kIndexHeaderSize);
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < stream_count; ++k) {
    // Every record still to come needs at least its own head.
    const int64_t heads_after = static_cast<int64_t>((stream_count - k - 1) * kStreamRecordHeaderSize);
    uint8_t record[kStreamRecordHeaderSize];
    if (left < static_cast<int64_t>(kStreamRecordHeaderSize) || !read_exactly(file, record, sizeof record)) return false;
    left -= static_cast<int64_t>(kStreamRecordHeaderSize);
    ByteView record_view(record, sizeof record);
    codes[k] = record_view.le16(0);
    const int32_t count = static_cast<int32_t>(record_view.le32(2));
    // The count must fit in what the file holds before anything is allocated for it.
    if (count < 0 || static_cast<int64_t>(count) > (left - heads_after) / static_cast<int64_t>(kEntrySize)) return false;
    const size_t entry_bytes = static_cast<size_t>(count) * kEntrySize;
    bytes.resize(entry_bytes);
    if (!read_exactly(file, bytes.data(), entry_bytes)) return false;
    left -= static_cast<int64_t>(entry_bytes);
    ByteView entry_view(bytes.data(), bytes.size());
    std::vector<SubpictureEntry>& table = tables[k];
    table.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < table.size(); ++i) {
      table[i].position = static_cast<int64_t>(le64(entry_view, i * kEntrySize));
      table[i].start_ms = static_cast<int64_t>(le64(entry_view, i * kEntrySize + 8));
    }
  }
  // Bytes after the last record: not a file this system wrote.
  if (left != 0) return false;
  uint8_t extra = 0;
  if (file.read(&extra, 1) != 0) return false;

  frame_rate = rate;
  video_width = width;
  video_height = height;
  language_codes = std::move(codes);
  entries = std::move(tables);
  image.decoded_entry = -1;
  return true;
}

}  // namespace norvix
