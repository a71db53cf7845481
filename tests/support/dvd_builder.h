#pragma once
// Hand-built MPEG-2 program-stream packs as DVDs carry them: 2048 bytes each, a 14-byte pack
// header without stuffing, one PES packet, and a padding packet (00 00 01 BE) filling the rest.
//
// Layout of a pack made here (byte offsets within the pack):
//   0..3    00 00 01 BA          pack start code
//   4..9    SCR base (33 bits) + extension (9 bits) with marker bits, MPEG-2 layout
//   10..12  program mux rate (22 bits) + two marker bits
//   13      F8                   reserved bits, pack stuffing length 0
//   14..17  00 00 01 <stream>    PES start code: E0 video, BD private stream 1
//   18..19  PES packet length    bytes after this field
//   20      81                   '10', not scrambled, original
//   21      80 / C0 / 00         PTS only / PTS and DTS / no time stamp
//   22      L                    PES header data length
//   23..    time stamps (5 bytes each), then the extra header bytes, L bytes in all
//   23 + L  payload: for private stream 1 the substream id, then the data
//   ...     padding packet 00 00 01 BE <length> FF... up to byte 2047

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvix::testing {

constexpr size_t kTestPackSize = 2048;
constexpr size_t kPackHeaderSize = 14;
// Start code, packet length, two flag bytes, header data length.
constexpr size_t kPesFixedHeaderSize = 9;
// The first byte after the pack header and the fixed PES header: the PTS.
constexpr size_t kPesHeaderDataOffset = kPackHeaderSize + kPesFixedHeaderSize;
constexpr size_t kTimeStampSize = 5;
// A padding packet needs at least its start code and length.
constexpr size_t kPaddingHeaderSize = 6;

constexpr uint8_t kVideoStreamId = 0xE0;
constexpr uint8_t kPrivateStream1Id = 0xBD;
constexpr uint8_t kPaddingStreamId = 0xBE;
// 10.08 Mbit/s in units of 50 bytes/s, what DVD packs declare.
constexpr uint32_t kDvdMuxRate = 25200;

using Pack = std::vector<uint8_t>;

// One PES packet inside a pack. Everything not set is left out.
struct PesPacket {
  uint8_t stream_id = kPrivateStream1Id;
  std::optional<uint64_t> pts;  // 33 bits, 90 kHz
  std::optional<uint64_t> dts;  // only written together with a PTS
  // Further header bytes counted in L after the time stamps (stuffing 0xFF, extensions...).
  std::vector<uint8_t> extra_header;
  // Private stream 1: the first payload byte (0x20..0x3F subpicture, 0x80.. audio).
  std::optional<uint8_t> substream;
  std::vector<uint8_t> payload;

  // The PES header data length L these fields give.
  size_t header_data_length() const;
};

struct PackOptions {
  uint64_t scr = 0;            // 33-bit SCR base, 90 kHz
  uint16_t scr_extension = 0;  // 9 bits, 27 MHz remainder
  uint32_t mux_rate = kDvdMuxRate;
};

// The bytes of a packet's payload that fit in one pack next to a header of data length L and
// (for private stream 1) a substream byte; what is left over takes a padding packet.
size_t pack_payload_capacity(size_t header_data_length, bool has_substream);

// A full 2048-byte pack holding `packet`. When 1..5 bytes would be left (too few for a
// padding packet) they become stuffing bytes (0xFF) of the PES header, which raises L, as
// multiplexers do; leave 0 or at least 6 bytes to keep L as given. Throws
// std::invalid_argument when the packet does not fit.
Pack make_pack(const PackOptions& pack, const PesPacket& packet);

// "Private stream 1 pack, substream `substream`, with PTS `pts` or none, carrying these bytes"
// (at most pack_payload_capacity(pts ? 5 : 0, true) of them).
Pack make_subpicture_pack(uint64_t scr, uint8_t substream, std::optional<uint64_t> pts,
                          const std::vector<uint8_t>& payload);

// The size and rate fields of an MPEG-2 video sequence header.
struct SequenceHeader {
  uint16_t width = 720;         // 12 bits
  uint16_t height = 576;        // 12 bits
  uint8_t aspect_code = 2;      // 4 bits; 2 = 4:3
  uint8_t frame_rate_code = 3;  // 4 bits; 3 = 25 fps
};

// The 12 bytes of a sequence header: 00 00 01 B3, width/height/aspect/rate, bit rate, VBV
// buffer size and flags (no quantiser matrices).
std::vector<uint8_t> sequence_header_bytes(const SequenceHeader& header);

// A video pack whose payload starts with a sequence header. With a PTS, L is
// `header_data_length` (at least 5; DVD video packs have 13 or 14): the PTS, and a DTS too
// when L is 10 or more, then stuffing. Without a PTS, L is `header_data_length` stuffing bytes.
Pack make_video_pack(uint64_t scr, std::optional<uint64_t> pts, const SequenceHeader& header,
                     size_t header_data_length = 13);

// A pack holding only a padding packet (no time stamp): what navigation or audio packs look
// like to the subtitle code.
Pack make_padding_pack(uint64_t scr);

// The 5 bytes of a PES time stamp with its 4-bit prefix (0010 PTS only, 0011 PTS of PTS+DTS,
// 0001 DTS) and marker bits.
void put_time_stamp(uint8_t* out, uint8_t prefix, uint64_t value);
// The 6 bytes of an MPEG-2 SCR (bytes 4..9 of the pack).
void put_scr(uint8_t* out, uint64_t base, uint16_t extension);

// All packs one after the other.
std::vector<uint8_t> join_packs(const std::vector<Pack>& packs);

// Writes `bytes` to one file per piece: piece i holds bytes [cuts[i-1], cuts[i]), the last
// piece runs to the end. The files are `prefix` + "1.VOB", "2.VOB", ... (VTS_01_1.VOB for the
// prefix ".../VTS_01_"); returns their paths. Cuts need not fall on pack boundaries.
std::vector<std::string> write_vob_set(const std::string& prefix, const std::vector<uint8_t>& bytes,
                                       const std::vector<size_t>& cuts = {});
// The same for a list of packs, cut after the given pack counts ({2, 5}: packs 0-1, 2-4, 5-).
std::vector<std::string> write_vob_set_at_packs(const std::string& prefix, const std::vector<Pack>& packs,
                                                const std::vector<size_t>& pack_cuts = {});

}  // namespace norvix::testing
