#include "source/vobsub/vobsub_source.h"

#include <algorithm>
#include <new>

#include "platform/file.h"
#include "source/common/program_stream.h"
#include "source/common/unit_gathering.h"
#include "source/vobsub/vobsub_settings.h"

namespace norvix {
namespace {

// Enough of a file to see the VobSub index's first line.
constexpr size_t kSignatureProbeBytes = 64;
constexpr int64_t kPackBytes = program_stream::kPackSize;

// A grey ramp for an index without a palette: every colour index still shows.
std::array<uint32_t, SubpictureSource::kPaletteSize> grey_ramp() {
  std::array<uint32_t, SubpictureSource::kPaletteSize> palette{};
  constexpr uint32_t kStep = 0x11;  // 16 levels from 0x00 to 0xFF
  for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = (i * kStep) * 0x010101u;
  return palette;
}

std::string hex_position(int64_t position) {
  std::string digits;
  auto value = static_cast<uint64_t>(position);
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + digits;
}

Result<std::vector<uint8_t>> read_index_text(const std::string& path) {
  const std::optional<int64_t> size = platform::file_size(path);
  if (!size) return make_error("no such file");
  if (*size == 0) return make_error("the file is empty");
  if (*size > VobSubSource::kMaxIndexBytes) {
    return make_error("the file is " + std::to_string(*size) + " bytes, more than a VobSub index holds");
  }
  platform::File file;
  if (!file.open_read(path)) return make_error("cannot be opened");
  std::vector<uint8_t> text;
  try {
    text.resize(static_cast<size_t>(*size));
  } catch (const std::bad_alloc&) {
    return make_error("out of memory for the index");
  }
  const int64_t got = file.read(text.data(), text.size());
  if (got < 0) return make_error("cannot be read");
  text.resize(static_cast<size_t>(got));  // a file that shrank meanwhile is read as it is now
  return text;
}

}  // namespace

bool is_vobsub_index_file(const std::string& path) {
  platform::File file;
  if (!file.open_read(path)) return false;
  uint8_t head[kSignatureProbeBytes];
  const int64_t got = file.read(head, sizeof head);
  return got > 0 && is_vobsub_index(ByteView(head, static_cast<size_t>(got)));
}

Status refuse_vobsub_index(const std::string& index_path) {
  if (!is_vobsub_index_file(index_path)) return success();
  return Error{index_path, -1,
               "is a VobSub index (with its .sub, a source by itself); a title's index is not written over it"};
}

Result<std::unique_ptr<VobSubSource>> VobSubSource::open(const VobSubPair& pair, int language,
                                                         ProgressCallback progress) {
  std::unique_ptr<VobSubSource> source;
  try {
    source.reset(new VobSubSource(pair, language, progress));
    Status loaded = source->load(language);
    if (!loaded) return loaded.error();
  } catch (const std::bad_alloc&) {
    return Error{pair.index_path, -1, "out of memory for the index"};
  }
  return source;
}

Status VobSubSource::load(int language) {
  Result<std::vector<uint8_t>> text = read_index_text(pair_.index_path);
  if (!text) return text.in_file(pair_.index_path).error();
  const ByteView bytes(text->data(), text->size());
  if (!is_vobsub_index(bytes)) {
    return Error{pair_.index_path, -1,
                 std::string("not a VobSub index (its first line is not '") + kVobSubSignature + "')"};
  }
  Result<VobSubIndex> parsed = parse_vobsub_index(bytes);
  if (!parsed) return parsed.in_file(pair_.index_path).error();
  index_ = std::move(*parsed);

  if (!add_file(pair_.sub_path)) return Error{pair_.sub_path, -1, "no such file, or it is empty"};
  const int64_t sub_size = total_size();

  // A .sub cut short (or an index that names more than it holds) keeps the units before the
  // cut: the first line beyond it is the damage reported.
  const VobSubUnitStamp* first_beyond = nullptr;
  for (VobSubStream& stream : index_.streams) {
    std::vector<SubpictureEntry>& table = entries[static_cast<size_t>(stream.index)];
    table.reserve(stream.units.size());
    for (const VobSubUnitStamp& unit : stream.units) {
      if (unit.filepos >= sub_size) {
        if (first_beyond == nullptr || unit.line < first_beyond->line) first_beyond = &unit;
        continue;
      }
      const int64_t start_ms = unit.start_ms() + index_.time_offset_ms;
      if (!fits_timeline_ms(start_ms)) {
        return Error{pair_.index_path, -1,
                     "line " + std::to_string(unit.line) + ": the time stamp with the time offset is beyond " +
                         std::to_string(kMaxTimelineMs) + " ms either side of 0"};
      }
      table.push_back(SubpictureEntry{unit.filepos, start_ms});
    }
    // Writers keep the lines in time order, but a delay may move a unit before the one above
    // it; a player shows them by time, and the lookup needs them so.
    std::stable_sort(table.begin(), table.end(),
                     [](const SubpictureEntry& a, const SubpictureEntry& b) { return a.start_ms < b.start_ms; });
    language_codes.push_back(stream.language_code);
    language_substreams.push_back(static_cast<uint8_t>(stream.index));
  }
  if (first_beyond != nullptr) {
    note_load_damage(Error{pair_.index_path, -1,
                           "line " + std::to_string(first_beyond->line) + ": file position " +
                               hex_position(first_beyond->filepos) + " lies beyond the end of " + pair_.sub_path +
                               " (" + std::to_string(sub_size) + " bytes)"});
  } else if (sub_size % kPackBytes != 0) {
    // Every pack of a .sub is whole; a part of one at the end is where the file was cut.
    note_load_damage(Error{pair_.sub_path, sub_size - sub_size % kPackBytes,
                           "the file ends inside a pack (" + std::to_string(sub_size % kPackBytes) + " of its " +
                               std::to_string(kPackBytes) + " bytes)"});
  }
  for (VobSubStream& stream : index_.streams) std::vector<VobSubUnitStamp>().swap(stream.units);  // entries now

  video_width = index_.has_size ? index_.width : kDefaultWidth;
  video_height = index_.has_size ? index_.height : kDefaultHeight;
  palette = index_.has_palette ? index_.palette : grey_ramp();
  palette_known_ = index_.has_palette;
  frame_rate = 0.0f;  // a VobSub pair does not know its video's rate
  select_substream(substream_of_language(language));
  return success();
}

Result<std::vector<uint8_t>> VobSubSource::read_unit(int n) {
  const std::vector<SubpictureEntry>& list = selected_entries();
  if (n < 0 || static_cast<size_t>(n) >= list.size())
    return make_error("no unit " + std::to_string(n) + " in the stream");
  Result<std::vector<uint8_t>> unit = gather_unit(*this, list[static_cast<size_t>(n)].position, kSubstreamOfFirstPack);
  return unit.in_file(pair_.sub_path);
}

SubpictureSource* VobSubSource::clone() const {
  return copy_or_null([this] { return new VobSubSource(*this); });
}

std::optional<DrawingSettings> VobSubSource::initial_settings() const { return initial_settings_of(index_); }

int VobSubSource::default_language() const {
  const int language = language_of_substream(index_.default_substream);
  return language < 0 ? 0 : language;
}

}  // namespace norvix
