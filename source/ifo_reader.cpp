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
#include "source/byte_view.h"
#include "source/ifo_reader.h"
#include "source/program_stream.h"
#include "source/subpicture_source.h"

namespace norvix {
namespace {
namespace ps = program_stream;

// Video title set information: its identifier, the video attributes (aspect ratio in bits
// 3..2 of the first byte), the subpicture stream count and attributes.
constexpr char kTitleSetIdentifier[] = "DVDVIDEO-VTS";
constexpr size_t kIdentifierSize = sizeof kTitleSetIdentifier - 1;
constexpr int64_t kVideoAttributesOffset = 0x200;
constexpr unsigned kAspectShift = 2;
constexpr uint8_t kAspectMask = 0x03;
constexpr uint8_t kAspectWide = 3;  // 16:9; 0 is 4:3
constexpr int64_t kSubpictureCountOffset = 0x254;
constexpr int64_t kSubpictureAttributesOffset = 0x256;
constexpr int64_t kSubpictureAttributesSize = 6;
constexpr int64_t kLanguageCodeInAttributes = 2;
// Sector number of the title set's program chain table.
constexpr int64_t kProgramChainTablePointerOffset = 0xCC;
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

// `count` bytes of the file from `offset`; what the file cannot deliver stays 0.
std::vector<uint8_t> read_region(platform::File& file, int64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count, 0);
  if (file.seek(offset, platform::SeekOrigin::kBegin)) file.read(bytes.data(), count);
  return bytes;
}

// Rounds to double. The store keeps the x87 unit of 32-bit builds from carrying extra
// precision from one step of the conversion into the next.
double rounded(double value) {
  volatile double stored = value;
  return stored;
}

uint8_t clamp_to_byte(double value) {
  // Truncated toward zero first, as the conversion has always done for in-range values.
  return static_cast<uint8_t>(std::clamp(std::trunc(value), 0.0, 255.0));
}

// Offset of the first program chain: through the table pointer at 0xCC and the chain's full
// start offset. A pointer of 0 (the table cannot overlap the header) falls back to the
// table's usual place; an offset beyond the file gives zeros for what is read there.
int64_t first_chain_offset(platform::File& file) {
  std::vector<uint8_t> pointer = read_region(file, kProgramChainTablePointerOffset, kChainOffsetFieldSize);
  int64_t table = static_cast<int64_t>(ByteView(pointer.data(), pointer.size()).be32(0)) * kSectorSize;
  if (table == 0) table = kUsualProgramChainTable;
  std::vector<uint8_t> start = read_region(file, table + kFirstChainStartOffset, kChainOffsetFieldSize);
  int64_t chain = static_cast<int64_t>(ByteView(start.data(), start.size()).be32(0));
  return table + chain;
}

// What the IFO says, read leniently (missing bytes are 0), with the first fault found.
struct IfoContents {
  std::vector<uint16_t> codes;
  std::vector<uint8_t> substreams;  // per language
  std::array<uint32_t, SubpictureSource::kPaletteSize> palette{};
  std::string fault;  // empty when the file holds everything read
  int64_t fault_offset = -1;
};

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
  if (count > static_cast<size_t>(SubpictureSource::kStreamCount) && out.fault.empty()) {
    out.fault = "subpicture stream count " + std::to_string(count) + " is above 32";
    out.fault_offset = kSubpictureCountOffset;
  }
  // A title set has at most 32 subpicture streams, one per entry table.
  count = std::min<size_t>(count, SubpictureSource::kStreamCount);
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
  need(chain + kPaletteInChain, SubpictureSource::kPaletteSize * kPaletteEntrySize, "the first program chain's palette");
  std::vector<uint8_t> control =
      read_region(file, chain + kStreamControlInChain, SubpictureSource::kStreamCount * kStreamControlWordSize);
  bool mapped = false;
  for (size_t k = 0; k < count; ++k) mapped = mapped || (control[k * kStreamControlWordSize] & kStreamAvailable) != 0;
  out.substreams.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* word = &control[k * kStreamControlWordSize];
    // Without a table (or for a language it leaves out), language k is substream 0x20 + k.
    const bool available = mapped && (word[0] & kStreamAvailable) != 0;
    out.substreams[k] = static_cast<uint8_t>(available ? word[widescreen ? kWidescreenByte : 0] & kSubstreamNumberMask : k);
  }

  std::vector<uint8_t> palette_bytes =
      read_region(file, chain + kPaletteInChain, SubpictureSource::kPaletteSize * static_cast<size_t>(kPaletteEntrySize));
  ByteView palette_view(palette_bytes.data(), palette_bytes.size());
  for (size_t i = 0; i < SubpictureSource::kPaletteSize; ++i) {
    size_t entry = i * kPaletteEntrySize;
    out.palette[i] = palette_color_from_ycrcb(palette_view.u8(entry + kYInEntry), palette_view.u8(entry + kCrInEntry),
                                              palette_view.u8(entry + kCbInEntry));
  }
  return out;
}
}  // namespace

uint32_t palette_color_from_ycrcb(uint8_t y, uint8_t cr, uint8_t cb) {
  // Each channel is clamped, not wrapped: a saturated DVD colour stays that colour. The green
  // factor is one step below the double nearest 5/3 (1.6666666666666667) on purpose: it is
  // the factor colours have always been converted with, and some entries whose product
  // lands on a whole number would come out one higher with 5.0 / 3 (Y 9: 14, not 15).
  const uint8_t blue = clamp_to_byte(rounded(rounded(y + rounded(cb * 1.6)) - 204));
  const uint8_t red = clamp_to_byte(rounded(rounded(rounded(cr * 2.0) + y) - 255));
  const uint8_t green = clamp_to_byte(rounded(rounded(rounded(y * 1.6666666666666665) - rounded(red * 0.5)) -
                                              rounded(blue * 0.16666666666666666)));
  return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
}

float frame_rate_from_code(uint8_t code) {
  switch (code) {
    case 1: return 24000.0f / 1001.0f;
    case 2: return 24.0f;
    case 3: return 25.0f;
    case 4: return 30000.0f / 1001.0f;
    case 5: return 30.0f;
    case 6: return 50.0f;
    case 7: return 60000.0f / 1001.0f;
    case 8: return 60.0f;
    default: return 25.0f;
  }
}

bool probe_video(MultiFileStream& stream, VideoFormat* format) {
  const uint32_t buffer_blocks = ps::run_blocks(stream, kProbeBufferBlocks);
  if (buffer_blocks == 0) return false;
  std::vector<uint8_t> buffer(buffer_blocks * static_cast<size_t>(ps::kPackSize));
  int64_t found_at = -1;
  ps::for_each_block(stream, buffer.data(), buffer_blocks, [&](int64_t position, ByteView block) {
    if (!ps::is_stamped_packet(block, ps::kVideoStream0Code)) return true;
    // The sequence header must start the packet's payload; its size and rate fields follow
    // the start code whatever the PES header data length.
    ByteView payload = ps::pes_payload(block);
    if (!payload.contains(0, 8) || payload.be32(0) != ps::kSequenceHeaderCode) return true;
    format->width = payload.u8(4) * 16 + payload.u8(5) / 16;
    format->height = (payload.u8(5) % 16) * 256 + payload.u8(6);
    format->frame_rate = frame_rate_from_code(payload.u8(7) % 16);
    found_at = position;
    return false;
  });
  // The stream stays where the reading stopped; every reader seeks before it reads.
  return found_at >= 0;
}

Result<IfoFacts> SubpictureSource::apply_ifo(const std::string& ifo_path) {
  if (total_size() == 0) return Error{ifo_path, -1, "no VOB files to go with the IFO"};
  platform::File file;
  if (!file.open_read(ifo_path)) {
    return Error{ifo_path, -1, std::string("cannot open the IFO file: ") + std::strerror(errno)};
  }
  const int64_t size = platform::file_size(ifo_path).value_or(0);
  IfoContents contents = read_contents(file, size);
  file.close();
  language_codes = std::move(contents.codes);
  language_substreams = std::move(contents.substreams);
  palette = contents.palette;
  ifo_path_ = ifo_path;

  IfoFacts facts;
  if (!contents.fault.empty()) facts.fault = Error{ifo_path, contents.fault_offset, contents.fault};
  VideoFormat format;
  facts.video_found = probe_video(*this, &format);
  if (facts.video_found) {
    video_width = format.width;
    video_height = format.height;
    frame_rate = format.frame_rate;
  }
  return facts;
}

bool SubpictureSource::read_ifo(const std::string& ifo_path) {
  // Whatever a damaged IFO still gives is used, as it always was.
  Result<IfoFacts> facts = apply_ifo(ifo_path);
  return facts.ok() && facts->video_found;
}

Status SubpictureSource::read_ifo_checked(const std::string& ifo_path) {
  Result<IfoFacts> facts = apply_ifo(ifo_path);
  if (!facts) return facts.error();
  if (facts->fault) return *facts->fault;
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
    case 0: return AudioCoding::kAc3;
    case 2: return AudioCoding::kMpeg1;
    case 3: return AudioCoding::kMpeg2Extended;
    case 4: return AudioCoding::kLpcm;
    case 6: return AudioCoding::kDts;
    default: return AudioCoding::kOther;
  }
}

int first_id_of(AudioCoding coding) {
  switch (coding) {
    case AudioCoding::kAc3: return kAc3FirstId;
    case AudioCoding::kDts: return kDtsFirstId;
    case AudioCoding::kLpcm: return kLpcmFirstId;
    case AudioCoding::kMpeg1:
    case AudioCoding::kMpeg2Extended: return kMpegAudioFirstId;
    case AudioCoding::kOther: break;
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
  if (!header.contains(kVideoAttributesByte, 1)) return make_error("the file ends before the video attributes", kVideoAttributesByte);
  const uint8_t aspect = (header.u8(kVideoAttributesByte) >> kAspectShift) & kAspectMask;
  if (aspect != kAspect4By3 && aspect != kAspect16By9) {
    return make_error("display aspect code " + std::to_string(aspect) + " is reserved (0 is 4:3, 3 is 16:9)",
                      kVideoAttributesByte);
  }
  out.aspect = aspect == kAspect16By9 ? DisplayAspect::k16By9 : DisplayAspect::k4By3;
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

const char* audio_coding_name(AudioCoding coding) {
  switch (coding) {
    case AudioCoding::kAc3: return "AC-3";
    case AudioCoding::kMpeg1: return "MPEG-1";
    case AudioCoding::kMpeg2Extended: return "MPEG-2";
    case AudioCoding::kLpcm: return "LPCM";
    case AudioCoding::kDts: return "DTS";
    case AudioCoding::kOther: break;
  }
  return "unknown";
}

}  // namespace norvix
