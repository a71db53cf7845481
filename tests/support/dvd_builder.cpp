/*
 * Builds DVD packs byte by byte for tests, and joins them into streams or numbered VOB files.
 * Packs of subpictures and video are described as a PES packet and handed to make_pack, which
 * checks the fit, writes the headers, time stamps and payload, and fills what is left so that the
 * pack has its fixed size. Padding packs skip that step and use the same header and padding
 * writers. The low-level writers put bytes at a pointer without knowing the buffer's size, so
 * their callers must provide the room. Impossible requests throw std::invalid_argument.
 */
#include "tests/support/dvd_builder.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace norvix::testing {
namespace {
constexpr uint8_t kStartCodePrefix[3] = {0x00, 0x00, 0x01};
constexpr uint8_t kPackStartCodeId = 0xBA;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kStuffingByte = 0xFF;
// PES flag byte 1: '10', no scrambling, no priority, no alignment, no copyright, original.
constexpr uint8_t kPesFlags1 = 0x81;
constexpr uint8_t kPesFlagPts = 0x80;
constexpr uint8_t kPesFlagPtsDts = 0xC0;
// The prefix is the high nibble of a stamp's first byte. With small values a lone PTS starts with
// 0x21, a PTS that has a DTS behind it with 0x31, and that DTS with 0x11.
constexpr uint8_t kPrefixPtsOnly = 0x2;
constexpr uint8_t kPrefixPtsOfPair = 0x3;
constexpr uint8_t kPrefixDts = 0x1;
// Bytes of the PES packet that follow the length field before the header data: flags, flags, L.
constexpr size_t kPesBytesBeforeHeaderData = 3;

void put_start_code(uint8_t* out, uint8_t id) {
  out[0] = kStartCodePrefix[0];
  out[1] = kStartCodePrefix[1];
  out[2] = kStartCodePrefix[2];
  out[3] = id;
}

// Only the low 16 bits are written; a larger value loses its top bits silently.
void put_be16(uint8_t* out, size_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

void put_pack_header(uint8_t* out, const PackOptions& pack) {
  put_start_code(out, kPackStartCodeId);
  put_scr(out + 4, pack.scr, pack.scr_extension);
  // 22-bit mux rate, then two marker bits.
  uint32_t rate = pack.mux_rate & 0x3FFFFF;
  // The 22 bits are spread as 8, 8 and 6 over three bytes, which leaves the two lowest bits of the
  // last one for the markers.
  out[10] = static_cast<uint8_t>(rate >> 14);
  out[11] = static_cast<uint8_t>(rate >> 6);
  out[12] = static_cast<uint8_t>(((rate & 0x3F) << 2) | 0x03);
  // Five reserved bits, pack stuffing length 0.
  out[13] = 0xF8;
}

// A padding packet filling `size` bytes (at least kPaddingHeaderSize).
void put_padding(uint8_t* out, size_t size) {
  put_start_code(out, kPaddingStreamId);
  // The size must cover the header, or this unsigned subtraction wraps. make_pack turns smaller
  // gaps into header stuffing before it gets here.
  put_be16(out + 4, size - kPaddingHeaderSize);
  std::fill(out + kPaddingHeaderSize, out + size, kStuffingByte);
}
}  // namespace

size_t PesPacket::header_data_length() const {
  size_t length = extra_header.size();
  // A DTS counts only together with a PTS. make_pack writes the stamps under the same condition,
  // so the length and the bytes agree.
  if (pts) length += dts ? 2 * kTimeStampSize : kTimeStampSize;
  return length;
}

size_t pack_payload_capacity(size_t header_data_length, bool has_substream) {
  size_t used = kPesHeaderDataOffset + header_data_length + (has_substream ? 1 : 0);
  // Zero stands both for a header that exactly fills the pack and for one that is too long, so a
  // caller that must tell them apart needs a check of its own.
  return used >= kTestPackSize ? 0 : kTestPackSize - used;
}

// Takes 33 bits and drops higher ones. For example, 90000 with prefix 2 gives 21 00 05 BF 21.
void put_time_stamp(uint8_t* out, uint8_t prefix, uint64_t value) {
  // prefix(4) value[32..30] marker | value[29..22] | value[21..15] marker | value[14..7] | value[6..0] marker
  out[0] = static_cast<uint8_t>((prefix << 4) | (((value >> 30) & 0x07) << 1) | 1);
  out[1] = static_cast<uint8_t>(value >> 22);
  out[2] = static_cast<uint8_t>((((value >> 15) & 0x7F) << 1) | 1);
  out[3] = static_cast<uint8_t>(value >> 7);
  out[4] = static_cast<uint8_t>(((value & 0x7F) << 1) | 1);
}

// Writes six bytes from a 33-bit base and a 9-bit extension. A base of 90000 with extension 0
// gives 44 00 16 FC 84 01.
void put_scr(uint8_t* out, uint64_t base, uint16_t extension) {
  // '01' base[32..30] marker base[29..28] | base[27..20] | base[19..15] marker base[14..13] |
  // base[12..5] | base[4..0] marker ext[8..7] | ext[6..0] marker
  out[0] = static_cast<uint8_t>(0x40 | (((base >> 30) & 0x07) << 3) | 0x04 | ((base >> 28) & 0x03));
  out[1] = static_cast<uint8_t>(base >> 20);
  out[2] = static_cast<uint8_t>((((base >> 15) & 0x1F) << 3) | 0x04 | ((base >> 13) & 0x03));
  out[3] = static_cast<uint8_t>(base >> 5);
  out[4] = static_cast<uint8_t>(((base & 0x1F) << 3) | 0x04 | ((extension >> 7) & 0x03));
  out[5] = static_cast<uint8_t>(((extension & 0x7F) << 1) | 1);
}

Pack make_pack(const PackOptions& pack, const PesPacket& packet) {
  // A copy, because stuffing may be added to the header below.
  PesPacket pes = packet;
  bool has_substream = pes.substream.has_value();
  size_t capacity = pack_payload_capacity(pes.header_data_length(), has_substream);
  if (pes.header_data_length() > 0xFF || pes.payload.size() > capacity ||
      kPesHeaderDataOffset + pes.header_data_length() + (has_substream ? 1 : 0) > kTestPackSize) {
    throw std::invalid_argument("PES packet does not fit in one pack");
  }
  size_t left = capacity - pes.payload.size();
  // A padding packet cannot be shorter than its own header, so a gap of 1 to 5 bytes becomes
  // stuffing in the PES header. With a PTS and a substream the capacity is 2019; a payload of 2015
  // leaves 4, and the header data grows from 5 to 9 bytes.
  if (left > 0 && left < kPaddingHeaderSize) {
    if (pes.header_data_length() + left > 0xFF) throw std::invalid_argument("PES header too long for stuffing");
    pes.extra_header.insert(pes.extra_header.end(), left, kStuffingByte);
    left = 0;
  }

  Pack out(kTestPackSize, 0);
  put_pack_header(out.data(), pack);
  uint8_t* pes_bytes = out.data() + kPackHeaderSize;
  put_start_code(pes_bytes, pes.stream_id);
  // Measured again here, since the stuffing above may have made it longer. In that example the
  // packet length is 3 + 9 + 1 + 2015 = 2028, and 14 + 6 + 2028 fills the pack.
  size_t header_length = pes.header_data_length();
  size_t packet_length = kPesBytesBeforeHeaderData + header_length + (has_substream ? 1 : 0) + pes.payload.size();
  put_be16(pes_bytes + 4, packet_length);
  pes_bytes[6] = kPesFlags1;
  pes_bytes[7] = pes.pts ? (pes.dts ? kPesFlagPtsDts : kPesFlagPts) : 0x00;
  pes_bytes[8] = static_cast<uint8_t>(header_length);
  uint8_t* at = out.data() + kPesHeaderDataOffset;
  if (pes.pts) {
    put_time_stamp(at, pes.dts ? kPrefixPtsOfPair : kPrefixPtsOnly, *pes.pts);
    at += kTimeStampSize;
    if (pes.dts) {
      put_time_stamp(at, kPrefixDts, *pes.dts);
      at += kTimeStampSize;
    }
  }
  at = std::copy(pes.extra_header.begin(), pes.extra_header.end(), at);
  if (has_substream) *at++ = *pes.substream;
  at = std::copy(pes.payload.begin(), pes.payload.end(), at);
  // What remains is either 0 or enough for a padding packet, which then ends exactly at the end of
  // the pack.
  if (left > 0) put_padding(at, left);
  return out;
}

Pack make_subpicture_pack(uint64_t scr, uint8_t substream, std::optional<uint64_t> pts,
                          const std::vector<uint8_t>& payload) {
  PesPacket pes;
  pes.stream_id = kPrivateStream1Id;
  pes.pts = pts;
  pes.substream = substream;
  pes.payload = payload;
  return make_pack(PackOptions{scr}, pes);
}

std::vector<uint8_t> sequence_header_bytes(const SequenceHeader& header) {
  std::vector<uint8_t> out(12);
  put_start_code(out.data(), kSequenceHeaderCode);
  // horizontal size (12) | vertical size (12) | aspect ratio code (4) | frame rate code (4)
  out[4] = static_cast<uint8_t>(header.width >> 4);
  out[5] = static_cast<uint8_t>(((header.width & 0x0F) << 4) | ((header.height >> 8) & 0x0F));
  out[6] = static_cast<uint8_t>(header.height);
  out[7] = static_cast<uint8_t>(((header.aspect_code & 0x0F) << 4) | (header.frame_rate_code & 0x0F));
  // bit rate 18 bits (9800 kbit/s in 400 bit/s units = 24500), marker, VBV buffer size 10 bits
  // (112), constrained flag 0, no intra / non-intra quantiser matrices.
  const uint32_t bit_rate = 24500;
  const uint32_t vbv = 112;
  out[8] = static_cast<uint8_t>(bit_rate >> 10);
  out[9] = static_cast<uint8_t>(bit_rate >> 2);
  out[10] = static_cast<uint8_t>(((bit_rate & 0x03) << 6) | 0x20 | ((vbv >> 5) & 0x1F));
  out[11] = static_cast<uint8_t>((vbv & 0x1F) << 3);
  return out;
}

// The header data gets exactly the requested length: stamps first, then stuffing. With a PTS, a
// length of 8 gives the PTS and 3 stuffing bytes, and 13 gives PTS, DTS and 3.
Pack make_video_pack(uint64_t scr, std::optional<uint64_t> pts, const SequenceHeader& header,
                     size_t header_data_length) {
  PesPacket pes;
  pes.stream_id = kVideoStreamId;
  pes.pts = pts;
  size_t stamps = 0;
  if (pts) {
    if (header_data_length < kTimeStampSize) throw std::invalid_argument("L too small for a PTS");
    // The DTS is set 3600 ticks earlier, 40 ms at 90 kHz, and held at 0 because the unsigned value
    // would wrap.
    if (header_data_length >= 2 * kTimeStampSize) pes.dts = *pts >= 3600 ? *pts - 3600 : 0;
    stamps = pes.dts ? 2 * kTimeStampSize : kTimeStampSize;
  }
  pes.extra_header.assign(header_data_length - stamps, kStuffingByte);
  pes.payload = sequence_header_bytes(header);
  return make_pack(PackOptions{scr}, pes);
}

Pack make_padding_pack(uint64_t scr) {
  Pack out(kTestPackSize, 0);
  put_pack_header(out.data(), PackOptions{scr});
  put_padding(out.data() + kPackHeaderSize, kTestPackSize - kPackHeaderSize);
  return out;
}

std::vector<uint8_t> join_packs(const std::vector<Pack>& packs) {
  std::vector<uint8_t> out;
  out.reserve(packs.size() * kTestPackSize);
  for (const Pack& pack : packs) out.insert(out.end(), pack.begin(), pack.end());
  return out;
}

// Cuts are ascending byte offsets, and n cuts make n + 1 files numbered from 1. A cut past the end
// is pulled back to it: 6144 bytes with cuts 2048 and 9999 give files of 2048, 4096 and 0 bytes.
std::vector<std::string> write_vob_set(const std::string& prefix, const std::vector<uint8_t>& bytes,
                                       const std::vector<size_t>& cuts) {
  std::vector<std::string> paths;
  size_t begin = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t end = i < cuts.size() ? std::min(cuts[i], bytes.size()) : bytes.size();
    // The check runs file by file, so the files before a descending cut have already been written
    // when it throws.
    if (end < begin) throw std::invalid_argument("cuts must ascend");
    std::string path = prefix + std::to_string(i + 1) + ".VOB";
    write_file(path, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    paths.push_back(path);
    begin = end;
  }
  return paths;
}

std::vector<std::string> write_vob_set_at_packs(const std::string& prefix, const std::vector<Pack>& packs,
                                                const std::vector<size_t>& pack_cuts) {
  std::vector<size_t> cuts;
  // Each cut counts packs from the start of the stream, not from the previous cut.
  for (size_t count : pack_cuts) cuts.push_back(count * kTestPackSize);
  return write_vob_set(prefix, join_packs(packs), cuts);
}

}  // namespace norvix::testing
