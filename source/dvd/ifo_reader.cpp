// The title set's IFO file (subpicture languages, the first program chain's palette) and the
// video probe (frame size and rate from the first video sequence header of the VOB stream).
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "source/common/byte_view.h"
#include "source/dvd/ifo_reader.h"
#include "source/common/source_kind.h"
#include "source/dvd/program_chain.h"
#include "source/common/program_stream.h"
#include "source/dvd/dvd_title_source.h"

namespace norvix {
namespace {
namespace ps = program_stream;

// Video title set information: its identifier, the video attributes (aspect ratio in bits
// 3..2 of the first byte), the subpicture stream count and attributes.
constexpr size_t kIdentifierSize = std::char_traits<char>::length(kTitleSetIdentifier);
constexpr int64_t kVideoAttributesOffset = 0x200;
constexpr unsigned kAspectShift = 2;
constexpr uint8_t kAspectMask = 0x03;
// Below the aspect: the automatic pan-scan and letterbox displays are not permitted.
constexpr uint8_t kPanScanDisallowed = 0x02;
constexpr uint8_t kLetterboxDisallowed = 0x01;
constexpr uint8_t kAspectWide = 3;  // 16:9; 0 is 4:3
constexpr int64_t kSubpictureCountOffset = 0x254;
constexpr int64_t kSubpictureAttributesOffset = 0x256;
constexpr int64_t kSubpictureAttributesSize = 6;
constexpr int64_t kLanguageCodeInAttributes = 2;
// Sector numbers of the title set's part-of-title table and program chain table.
constexpr int64_t kTitleTablePointerOffset = 0xC8;
constexpr int64_t kProgramChainTablePointerOffset = 0xCC;
// A title set IFO holds its tables in a few hundred KiB; more is no IFO.
constexpr int64_t kMaxIfoSize = 16 << 20;
constexpr int64_t kSectorSize = 2048;
// In the table: a 8-byte head, then 8 bytes per chain (category, 32-bit start offset).
constexpr int64_t kFirstChainStartOffset = 0x0C;
// Where the table stands when the pointer cannot be used: sector 2, right after the header.
constexpr int64_t kUsualProgramChainTable = 0x1000;
// In a program chain: the subpicture stream control table, one word per language: byte 0
// bit 7 = available, the low 5 bits of bytes 0..3 = the substream for 4:3, widescreen,
// letterbox and pan-scan pictures.
constexpr int64_t kStreamControlInChain = 0x1C;
constexpr size_t kStreamControlWordSize = 4;
constexpr uint8_t kStreamAvailable = 0x80;
constexpr uint8_t kSubstreamNumberMask = 0x1F;
constexpr size_t kWidescreenByte = 1;
// In a program chain: 16 entries of (reserved, Y, Cr, Cb).
constexpr int64_t kPaletteInChain = 0xA4;
constexpr int64_t kPaletteEntrySize = 4;
constexpr size_t kYInEntry = 1;
constexpr size_t kCrInEntry = 2;
constexpr size_t kCbInEntry = 3;
constexpr size_t kCountFieldSize = 2;
constexpr size_t kChainOffsetFieldSize = 4;

constexpr uint32_t kProbeBufferBlocks = 32;

// Video manager information (VIDEO_TS.IFO): the sector of its title
// table, which holds the title count and then one 12-byte record per title, the title set
// number in byte 6.
constexpr int64_t kManagerTitleTablePointerOffset = 0xC4;
constexpr int64_t kTitleCountInTable = 0;
constexpr int64_t kFirstTitleRecordInTable = 8;
constexpr int64_t kTitleRecordSize = 12;
constexpr size_t kTitleSetInRecord = 6;
constexpr int kMaxTitleSetNumber = 99;

// `count` bytes of the file from `offset`; what the file cannot deliver stays 0.
std::vector<uint8_t> read_region(platform::File& file, int64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count, 0);
  if (file.seek(offset, platform::SeekOrigin::kBegin)) file.read(bytes.data(), count);
  return bytes;
}

// BT.601 conversion factors in thousandths.
constexpr int32_t kConversionScale = 1000;
constexpr int32_t kLumaScale = 1164;
constexpr int32_t kCrToRed = 1596;
constexpr int32_t kCrToGreen = 813;
constexpr int32_t kCbToGreen = 392;
constexpr int32_t kCbToBlue = 2017;
constexpr int32_t kLumaBlack = 16;
constexpr int32_t kChromaZero = 128;
constexpr int32_t kChannelMax = 255;

// A channel in thousandths, rounded to the nearest whole value (halves up) and clamped.
uint32_t rounded_channel(int32_t thousandths) {
  if (thousandths <= 0) return 0;
  return static_cast<uint32_t>(std::min(kChannelMax, (thousandths + kConversionScale / 2) / kConversionScale));
}

// Offset of the program chain table, through its pointer at 0xCC. A pointer of 0 (the table
// cannot overlap the header) falls back to the table's usual place.
int64_t chain_table_offset(platform::File& file) {
  std::vector<uint8_t> pointer = read_region(file, kProgramChainTablePointerOffset, kChainOffsetFieldSize);
  int64_t table = static_cast<int64_t>(ByteView(pointer.data(), pointer.size()).be32(0)) * kSectorSize;
  return table == 0 ? kUsualProgramChainTable : table;
}

// Offset of the first program chain: the table's offset and the chain's full start offset;
// an offset beyond the file gives zeros for what is read there.
int64_t first_chain_offset(platform::File& file) {
  const int64_t table = chain_table_offset(file);
  std::vector<uint8_t> start = read_region(file, table + kFirstChainStartOffset, kChainOffsetFieldSize);
  int64_t chain = static_cast<int64_t>(ByteView(start.data(), start.size()).be32(0));
  return table + chain;
}

// What the IFO says, read leniently (missing bytes are 0), with the first fault found.
struct IfoContents {
  std::vector<uint16_t> codes;
  std::vector<uint8_t> substreams;  // per language
  std::array<uint32_t, SubpictureSource::kPaletteSize> palette{};
  std::vector<ProgramChain> programs;  // empty when the table cannot be read
  std::vector<TitleStart> title_starts;
  std::string fault;  // empty when the file holds everything read
  int64_t fault_offset = -1;
};

// Every program chain and the titles of the set, read whole and checked; a fault here leaves
// the first chain's palette (read above, leniently) for every unit.
void read_navigation(platform::File& file, int64_t file_size, IfoContents* out) {
  if (file_size <= 0 || file_size > kMaxIfoSize) return;
  std::vector<uint8_t> bytes = read_region(file, 0, static_cast<size_t>(file_size));
  const ByteView ifo(bytes.data(), bytes.size());
  // Offsets beyond the file are passed on as the file's size, which no table fits at.
  auto within = [&ifo](int64_t offset) { return static_cast<size_t>(std::min<int64_t>(offset, ifo.size())); };
  Result<std::vector<ProgramChain>> chains = parse_program_chains(ifo, within(chain_table_offset(file)));
  if (!chains) {
    if (out->fault.empty()) {
      out->fault = chains.error().what;
      out->fault_offset = chains.error().offset;
    }
    return;
  }
  out->programs = std::move(*chains);
  const int64_t titles = static_cast<int64_t>(ifo.be32(kTitleTablePointerOffset)) * kSectorSize;
  // Without a title table the set still plays in its VOB order.
  if (titles == 0) return;
  Result<std::vector<TitleStart>> starts = parse_title_starts(ifo, within(titles), out->programs.size());
  if (starts) {
    out->title_starts = std::move(*starts);
  } else if (out->fault.empty()) {
    out->fault = starts.error().what;
    out->fault_offset = starts.error().offset;
  }
}

IfoContents read_contents(platform::File& file, int64_t file_size) {
  IfoContents out;
  auto need = [&](int64_t offset, int64_t count, const char* what) {
    if (!out.fault.empty() || offset + count <= file_size) return;
    out.fault = std::string("the file ends before ") + what;
    out.fault_offset = offset;
  };
  std::vector<uint8_t> id = read_region(file, 0, kIdentifierSize);
  if (std::string(id.begin(), id.end()) != kTitleSetIdentifier) {
    out.fault = "not a title set IFO (no DVDVIDEO-VTS identifier)";
    out.fault_offset = 0;
  }
  need(kSubpictureCountOffset, kCountFieldSize, "the subpicture stream count");
  std::vector<uint8_t> count_bytes = read_region(file, kSubpictureCountOffset, kCountFieldSize);
  size_t count = ByteView(count_bytes.data(), count_bytes.size()).be16(0);
  if (count > static_cast<size_t>(SubpictureSource::kSubstreamCount) && out.fault.empty()) {
    out.fault = "subpicture stream count " + std::to_string(count) + " is above 32";
    out.fault_offset = kSubpictureCountOffset;
  }
  // A title set has at most 32 subpicture streams, one per entry table.
  count = std::min<size_t>(count, SubpictureSource::kSubstreamCount);
  need(kSubpictureAttributesOffset, static_cast<int64_t>(count) * kSubpictureAttributesSize,
       "the subpicture stream attributes");
  std::vector<uint8_t> attributes =
      read_region(file, kSubpictureAttributesOffset, count * static_cast<size_t>(kSubpictureAttributesSize));
  ByteView attribute_view(attributes.data(), attributes.size());
  out.codes.resize(count);
  for (size_t k = 0; k < count; ++k) {
    out.codes[k] = attribute_view.be16(k * kSubpictureAttributesSize + kLanguageCodeInAttributes);
  }
  const bool widescreen =
      ((read_region(file, kVideoAttributesOffset, 1)[0] >> kAspectShift) & kAspectMask) == kAspectWide;

  const int64_t chain = first_chain_offset(file);
  need(chain + kPaletteInChain, SubpictureSource::kPaletteSize * kPaletteEntrySize,
       "the first program chain's palette");
  std::vector<uint8_t> control =
      read_region(file, chain + kStreamControlInChain, SubpictureSource::kSubstreamCount * kStreamControlWordSize);
  bool mapped = false;
  for (size_t k = 0; k < count; ++k) mapped = mapped || (control[k * kStreamControlWordSize] & kStreamAvailable) != 0;
  out.substreams.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* word = &control[k * kStreamControlWordSize];
    // Without a table (or for a language it leaves out), language k is substream 0x20 + k.
    const bool available = mapped && (word[0] & kStreamAvailable) != 0;
    out.substreams[k] =
        static_cast<uint8_t>(available ? word[widescreen ? kWidescreenByte : 0] & kSubstreamNumberMask : k);
  }

  std::vector<uint8_t> palette_bytes = read_region(
      file, chain + kPaletteInChain, SubpictureSource::kPaletteSize * static_cast<size_t>(kPaletteEntrySize));
  ByteView palette_view(palette_bytes.data(), palette_bytes.size());
  for (size_t i = 0; i < SubpictureSource::kPaletteSize; ++i) {
    size_t entry = i * kPaletteEntrySize;
    out.palette[i] = palette_color_from_ycrcb(palette_view.u8(entry + kYInEntry), palette_view.u8(entry + kCrInEntry),
                                              palette_view.u8(entry + kCbInEntry));
  }
  read_navigation(file, file_size, &out);
  return out;
}
}  // namespace

uint32_t palette_color_from_ycrcb(uint8_t y, uint8_t cr, uint8_t cb) {
  // ITU-R BT.601 with the limited range of DVD video (luma 16..235, chroma 16..240 around
  // 128), as players convert. Integer arithmetic in thousandths keeps the decimal
  // coefficients exact and the result the same on every build, x87 included.
  const int32_t luma = kLumaScale * (static_cast<int32_t>(y) - kLumaBlack);
  const int32_t red_difference = static_cast<int32_t>(cr) - kChromaZero;
  const int32_t blue_difference = static_cast<int32_t>(cb) - kChromaZero;
  const uint32_t red = rounded_channel(luma + kCrToRed * red_difference);
  const uint32_t green = rounded_channel(luma - kCrToGreen * red_difference - kCbToGreen * blue_difference);
  const uint32_t blue = rounded_channel(luma + kCbToBlue * blue_difference);
  return (red << 16) | (green << 8) | blue;
}

float frame_rate_from_code(uint8_t code) {
  switch (code) {
    case 1:
      return 24000.0f / 1001.0f;
    case 2:
      return 24.0f;
    case 3:
      return 25.0f;
    case 4:
      return 30000.0f / 1001.0f;
    case 5:
      return 30.0f;
    case 6:
      return 50.0f;
    case 7:
      return 60000.0f / 1001.0f;
    case 8:
      return 60.0f;
    default:
      return 25.0f;
  }
}

namespace {
// Soft pulldown: film frames carried in a 29.97 stream, every other one flagged to repeat its
// first field (2:3). A decoder gives out the film's 23.976 frames, so that is the video's rate.
constexpr uint32_t kExtensionStartCode = 0x000001B5;
constexpr uint8_t kPictureCodingExtensionId = 8;
// In the picture coding extension, counted from its start code.
constexpr size_t kRepeatFirstFieldByte = 7;
constexpr uint8_t kRepeatFirstFieldBit = 0x02;
constexpr size_t kProgressiveFrameByte = 8;
constexpr uint8_t kProgressiveFrameBit = 0x80;
// Two groups of pictures tell the pattern; a stream that shows fewer in its first MiB of
// video packets keeps the rate its header names.
constexpr int kPulldownProbePictures = 24;
constexpr int kPulldownMinPictures = 8;
constexpr int kPulldownProbeBlocks = 512;
constexpr float kNtscVideoRate = 30000.0f / 1001.0f;
constexpr float kNtscFilmRate = 24000.0f / 1001.0f;

struct PictureFlags {
  int pictures = 0;      // picture coding extensions seen
  int progressive = 0;   // of them, progressive frames
  int repeat_first = 0;  // of them, repeating their first field

  void count(ByteView payload) {
    for (size_t i = 0; i + 4 <= payload.size(); ++i) {
      if (payload.u8(i) != 0 || payload.u8(i + 1) != 0 || payload.u8(i + 2) != 1) continue;
      if (payload.be32(i) != kExtensionStartCode || !payload.contains(i, kProgressiveFrameByte + 1)) continue;
      if (payload.u8(i + 4) >> 4 != kPictureCodingExtensionId) continue;
      ++pictures;
      if ((payload.u8(i + kProgressiveFrameByte) & kProgressiveFrameBit) != 0) ++progressive;
      if ((payload.u8(i + kRepeatFirstFieldByte) & kRepeatFirstFieldBit) != 0) ++repeat_first;
    }
  }
  // Every picture a progressive frame and half of them, give or take a fifth, repeating a field.
  bool soft_pulldown() const {
    if (pictures < kPulldownMinPictures || progressive != pictures) return false;
    const int twice = 2 * repeat_first;
    return twice * 5 >= pictures * 4 && twice * 5 <= pictures * 6;
  }
};
}  // namespace

bool probe_video(MultiFileStream& stream, VideoFormat* format) {
  if (stream.total_size() == 0) return false;
  RunReader runs(stream, kProbeBufferBlocks, 0);
  int64_t found_at = -1;
  PictureFlags flags;
  // A probe takes what it can read: a file cut short only hides the packs it lost.
  ps::for_each_block(runs, ps::MissingBytes::kReadAsZero, [&](int64_t position, ByteView block) {
    if (found_at >= 0) {
      if (position - found_at >= kPulldownProbeBlocks * ps::kPackSize) return false;
      if (block.be32(0) == ps::kPackStartCode && block.be32(ps::kPesStartCodeOffset) == ps::kVideoStream0Code) {
        flags.count(ps::pes_payload(block));
      }
      return flags.pictures < kPulldownProbePictures;
    }
    if (!ps::is_stamped_packet(block, ps::kVideoStream0Code)) return true;
    // The sequence header must start the packet's payload; its size and rate fields follow
    // the start code whatever the PES header data length.
    ByteView payload = ps::pes_payload(block);
    if (!payload.contains(0, 8) || payload.be32(0) != ps::kSequenceHeaderCode) return true;
    format->width = payload.u8(4) * 16 + payload.u8(5) / 16;
    format->height = (payload.u8(5) % 16) * 256 + payload.u8(6);
    format->frame_rate = frame_rate_from_code(payload.u8(7) % 16);
    found_at = position;
    flags.count(payload);
    return flags.pictures < kPulldownProbePictures;
  });
  if (found_at >= 0 && format->frame_rate == kNtscVideoRate && flags.soft_pulldown())
    format->frame_rate = kNtscFilmRate;
  // The stream stays where the reading stopped; every reader seeks before it reads.
  return found_at >= 0;
}

Result<int> title_set_of_title(const std::string& video_manager_ifo, int title) {
  platform::File file;
  if (!file.open_read(video_manager_ifo)) {
    return Error{video_manager_ifo, -1, "cannot open the video manager IFO: " + platform::error_text(errno)};
  }
  const int64_t size = platform::file_size(video_manager_ifo).value_or(0);
  const size_t identifier_size = std::char_traits<char>::length(kVideoManagerIdentifier);
  std::vector<uint8_t> id = read_region(file, 0, identifier_size);
  if (std::string(id.begin(), id.end()) != kVideoManagerIdentifier) {
    return Error{video_manager_ifo, 0, "not a video manager IFO (no DVDVIDEO-VMG identifier)"};
  }
  if (size < kManagerTitleTablePointerOffset + static_cast<int64_t>(kChainOffsetFieldSize)) {
    return Error{video_manager_ifo, kManagerTitleTablePointerOffset, "the file ends before the title table's sector"};
  }
  std::vector<uint8_t> pointer = read_region(file, kManagerTitleTablePointerOffset, kChainOffsetFieldSize);
  const int64_t table = static_cast<int64_t>(ByteView(pointer.data(), pointer.size()).be32(0)) * kSectorSize;
  if (table == 0 || table + kFirstTitleRecordInTable > size) {
    return Error{video_manager_ifo, kManagerTitleTablePointerOffset,
                 "the title table's sector " + std::to_string(table / kSectorSize) + " lies outside the file"};
  }
  std::vector<uint8_t> count_bytes = read_region(file, table + kTitleCountInTable, kCountFieldSize);
  const int count = ByteView(count_bytes.data(), count_bytes.size()).be16(0);
  if (title < 1 || title > count) {
    return Error{video_manager_ifo, table,
                 "no title " + std::to_string(title) + " (the disc has " + std::to_string(count) + " title(s))"};
  }
  const int64_t record = table + kFirstTitleRecordInTable + (title - 1) * kTitleRecordSize;
  if (record + kTitleRecordSize > size) {
    return Error{video_manager_ifo, record, "the file ends inside the record of title " + std::to_string(title)};
  }
  const int title_set = read_region(file, record + static_cast<int64_t>(kTitleSetInRecord), 1)[0];
  if (title_set < 1 || title_set > kMaxTitleSetNumber) {
    return Error{video_manager_ifo, record + static_cast<int64_t>(kTitleSetInRecord),
                 "title " + std::to_string(title) + " names title set " + std::to_string(title_set)};
  }
  return title_set;
}

Result<DiscTitle> disc_title(const std::string& video_manager_ifo, int title) {
  Result<std::vector<DiscTitle>> titles = read_disc_titles(video_manager_ifo);
  if (!titles) return titles.error();
  if (title < 1 || static_cast<size_t>(title) > titles->size()) {
    return Error{
        video_manager_ifo, -1,
        "no title " + std::to_string(title) + " (the disc has " + std::to_string(titles->size()) + " title(s))"};
  }
  return (*titles)[static_cast<size_t>(title) - 1];
}

Result<std::vector<uint8_t>> read_ifo_bytes(const std::string& ifo_path) {
  platform::File file;
  if (!file.open_read(ifo_path)) return Error{ifo_path, -1, "cannot open the IFO file: " + platform::error_text(errno)};
  const int64_t size = platform::file_size(ifo_path).value_or(0);
  if (size > kMaxIfoSize) return Error{ifo_path, -1, "too large for an IFO file"};
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (!bytes.empty() && file.read(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) {
    return Error{ifo_path, -1, "cannot read the IFO file: " + platform::error_text(errno)};
  }
  return bytes;
}

Result<std::vector<DiscTitle>> read_disc_titles(const std::string& video_manager_ifo) {
  Result<std::vector<uint8_t>> bytes = read_ifo_bytes(video_manager_ifo);
  if (!bytes) return bytes.error();
  Result<std::vector<DiscTitle>> titles = parse_disc_titles(ByteView(bytes->data(), bytes->size()));
  return titles.in_file(video_manager_ifo);
}

Status DvdTitleSource::read_ifo(const std::string& ifo_path) {
  if (total_size() == 0) return Error{ifo_path, -1, "no VOB files to go with the IFO"};
  platform::File file;
  if (!file.open_read(ifo_path)) return Error{ifo_path, -1, "cannot open the IFO file: " + platform::error_text(errno)};
  const int64_t size = platform::file_size(ifo_path).value_or(0);
  IfoContents contents = read_contents(file, size);
  file.close();
  // Whatever a damaged IFO still gives is used; the error says what it lacks.
  language_codes = std::move(contents.codes);
  language_substreams = std::move(contents.substreams);
  palette = contents.palette;
  programs = std::move(contents.programs);
  title_starts = std::move(contents.title_starts);
  ifo_path_ = ifo_path;
  if (!contents.fault.empty()) return Error{ifo_path, contents.fault_offset, contents.fault};
  return success();
}

Result<std::array<uint32_t, SubpictureSource::kPaletteSize>> read_ifo_palette(const std::string& ifo_path) {
  platform::File file;
  if (!file.open_read(ifo_path)) {
    return Error{ifo_path, -1, std::string("cannot open the IFO file: ") + std::strerror(errno)};
  }
  IfoContents contents = read_contents(file, platform::file_size(ifo_path).value_or(0));
  if (!contents.fault.empty()) return Error{ifo_path, contents.fault_offset, contents.fault};
  return contents.palette;
}

Status DvdTitleSource::read_video_format() {
  VideoFormat format;
  if (!probe_video(*this, &format)) {
    return Error{files().empty() ? std::string() : files().front().path, -1,
                 "no video sequence header in the VOB files (the video size and rate are unknown)"};
  }
  video_width = format.width;
  video_height = format.height;
  frame_rate = format.frame_rate;
  return success();
}

}  // namespace norvix

// ---- the picture shape and the audio streams of the title set
namespace norvix {
namespace {
constexpr size_t kPresentationHeaderSize = 0x800;  // the header sector holds both tables
constexpr size_t kVideoAttributesByte = 0x200;
constexpr uint8_t kAspect4By3 = 0;
constexpr uint8_t kAspect16By9 = 3;
constexpr size_t kAudioCountOffset = 0x202;
constexpr size_t kAudioAttributesOffset = 0x204;
constexpr size_t kAudioAttributesSize = 8;
constexpr size_t kMaxAudioStreams = 8;
constexpr size_t kSubpictureCountByte = 0x254;
constexpr size_t kSubpictureAttributesByte = 0x256;
constexpr size_t kSubpictureEntrySize = 6;
constexpr size_t kSubpictureLanguageInEntry = 2;
constexpr size_t kMaxSubpictureStreams = 32;
// Byte 0: coding mode in bits 7..5, language type in bits 3..2 (1: a code is given).
constexpr unsigned kCodingShift = 5;
constexpr unsigned kLanguageTypeShift = 2;
constexpr uint8_t kLanguageTypeMask = 0x03;
constexpr uint8_t kLanguageCodeGiven = 1;
// Byte 1: sampling frequency in bits 5..4 (0: 48 kHz, 1: 96 kHz), channels - 1 in bits 2..0.
constexpr unsigned kSampleRateShift = 4;
constexpr uint8_t kSampleRateMask = 0x03;
constexpr uint8_t kChannelsMask = 0x07;
constexpr size_t kAudioLanguageOffset = 2;
constexpr int kSampleRate48k = 48000;
constexpr int kSampleRate96k = 96000;
// Where each coding's streams are numbered from.
constexpr int kAc3FirstId = 0x80;
constexpr int kDtsFirstId = 0x88;
constexpr int kLpcmFirstId = 0xA0;
constexpr int kMpegAudioFirstId = 0x1C0;

AudioCoding coding_of(uint8_t mode) {
  switch (mode) {
    case 0:
      return AudioCoding::kAc3;
    case 2:
      return AudioCoding::kMpeg1;
    case 3:
      return AudioCoding::kMpeg2Extended;
    case 4:
      return AudioCoding::kLpcm;
    case 6:
      return AudioCoding::kDts;
    default:
      return AudioCoding::kOther;
  }
}

int first_id_of(AudioCoding coding) {
  switch (coding) {
    case AudioCoding::kAc3:
      return kAc3FirstId;
    case AudioCoding::kDts:
      return kDtsFirstId;
    case AudioCoding::kLpcm:
      return kLpcmFirstId;
    case AudioCoding::kMpeg1:
    case AudioCoding::kMpeg2Extended:
      return kMpegAudioFirstId;
    case AudioCoding::kOther:
      break;
  }
  return -1;
}
}  // namespace

Result<TitleSetPresentation> read_title_set_presentation(ByteView header) {
  if (!header.contains(0, kIdentifierSize) ||
      std::string(reinterpret_cast<const char*>(header.data()), kIdentifierSize) != kTitleSetIdentifier) {
    return make_error("not a title set IFO (no DVDVIDEO-VTS identifier)", 0);
  }
  TitleSetPresentation out;
  if (!header.contains(kVideoAttributesByte, 1))
    return make_error("the file ends before the video attributes", kVideoAttributesByte);
  const uint8_t aspect = (header.u8(kVideoAttributesByte) >> kAspectShift) & kAspectMask;
  if (aspect != kAspect4By3 && aspect != kAspect16By9) {
    return make_error("display aspect code " + std::to_string(aspect) + " is reserved (0 is 4:3, 3 is 16:9)",
                      kVideoAttributesByte);
  }
  out.aspect = aspect == kAspect16By9 ? DisplayAspect::k16By9 : DisplayAspect::k4By3;
  out.pan_scan_allowed = (header.u8(kVideoAttributesByte) & kPanScanDisallowed) == 0;
  out.letterbox_allowed = (header.u8(kVideoAttributesByte) & kLetterboxDisallowed) == 0;
  if (!header.contains(kAudioCountOffset, kCountFieldSize)) {
    return make_error("the file ends before the audio stream count", kAudioCountOffset);
  }
  const size_t count = header.be16(kAudioCountOffset);
  if (count > kMaxAudioStreams) {
    return make_error("audio stream count " + std::to_string(count) + " is above 8", kAudioCountOffset);
  }
  if (!header.contains(kAudioAttributesOffset, count * kAudioAttributesSize)) {
    return make_error("the file ends before the audio stream attributes", kAudioAttributesOffset);
  }
  for (size_t n = 0; n < count; ++n) {
    const ByteView entry = header.sub(kAudioAttributesOffset + n * kAudioAttributesSize, kAudioAttributesSize);
    AudioStreamAttributes stream;
    stream.coding = coding_of(entry.u8(0) >> kCodingShift);
    if (((entry.u8(0) >> kLanguageTypeShift) & kLanguageTypeMask) == kLanguageCodeGiven) {
      stream.language_code = entry.be16(kAudioLanguageOffset);
    }
    stream.sample_rate = ((entry.u8(1) >> kSampleRateShift) & kSampleRateMask) == 0 ? kSampleRate48k : kSampleRate96k;
    stream.channels = (entry.u8(1) & kChannelsMask) + 1;
    const int first = first_id_of(stream.coding);
    stream.stream_id = first < 0 ? -1 : first + static_cast<int>(n);
    out.audio.push_back(stream);
  }
  if (!header.contains(kSubpictureCountByte, kCountFieldSize)) {
    return make_error("the file ends before the subpicture stream count", kSubpictureCountByte);
  }
  const size_t subpictures = header.be16(kSubpictureCountByte);
  if (subpictures > kMaxSubpictureStreams) {
    return make_error("subpicture stream count " + std::to_string(subpictures) + " is above 32", kSubpictureCountByte);
  }
  if (!header.contains(kSubpictureAttributesByte, subpictures * kSubpictureEntrySize)) {
    return make_error("the file ends before the subpicture stream attributes", kSubpictureAttributesByte);
  }
  for (size_t n = 0; n < subpictures; ++n) {
    out.subpicture_languages.push_back(
        header.be16(kSubpictureAttributesByte + n * kSubpictureEntrySize + kSubpictureLanguageInEntry));
  }
  return out;
}

Result<TitleSetPresentation> read_title_set_presentation(const std::string& ifo_path) {
  platform::File file;
  if (!file.open_read(ifo_path)) {
    return Error{ifo_path, -1, std::string("cannot open the IFO file: ") + std::strerror(errno)};
  }
  std::vector<uint8_t> header(kPresentationHeaderSize, 0);
  const int64_t got = file.read(header.data(), header.size());
  if (got < 0) return Error{ifo_path, -1, std::string("cannot read the IFO file: ") + std::strerror(errno)};
  return read_title_set_presentation(ByteView(header.data(), static_cast<size_t>(got))).in_file(ifo_path);
}

int audio_stream_id_in_chain(const AudioStreamAttributes& audio, size_t n, const ProgramChain* chain) {
  if (audio.stream_id < 0 || chain == nullptr || n >= kChainAudioStreams) return audio.stream_id;
  if (std::none_of(chain->audio_control.begin(), chain->audio_control.end(),
                   [](const AudioControl& control) { return control.available(); })) {
    return audio.stream_id;
  }
  const AudioControl& control = chain->audio_control[n];
  if (!control.available()) return -1;
  return audio.stream_id - static_cast<int>(n) + control.physical();
}

const char* audio_coding_name(AudioCoding coding) {
  switch (coding) {
    case AudioCoding::kAc3:
      return "AC-3";
    case AudioCoding::kMpeg1:
      return "MPEG-1";
    case AudioCoding::kMpeg2Extended:
      return "MPEG-2";
    case AudioCoding::kLpcm:
      return "LPCM";
    case AudioCoding::kDts:
      return "DTS";
    case AudioCoding::kOther:
      break;
  }
  return "unknown";
}

}  // namespace norvix
