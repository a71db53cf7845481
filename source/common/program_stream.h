#pragma once
// The head of a 2048-byte DVD pack: MPEG-2 pack header (14 bytes, no stuffing) and the PES
// header of the one packet that follows it. Shared by the video probe and the indexer.

#include <cstddef>
#include <cstdint>

#include "source/common/byte_view.h"
#include "source/common/run_reader.h"

namespace norvix::program_stream {

constexpr int64_t kPackSize = kRunBlockSize;
constexpr uint32_t kPackStartCode = 0x000001BA;
constexpr uint32_t kVideoStream0Code = 0x000001E0;
constexpr uint32_t kPrivateStream1Code = 0x000001BD;
constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint32_t kSystemHeaderCode = 0x000001BB;

constexpr size_t kScrOffset = 4;            // 33-bit SCR base in bytes 4..8
constexpr size_t kPackStuffingOffset = 13;  // low three bits: stuffing bytes after the header
constexpr uint8_t kPackStuffingMask = 0x07;
constexpr size_t kSystemHeaderHeadSize = 6;    // start code and the length of the rest
constexpr size_t kPesStartCodeOffset = 14;     // right after the pack header
constexpr size_t kPesPacketLengthOffset = 18;  // bytes of the packet after this field
constexpr size_t kPesPacketLengthEnd = 20;     // where the packet length counts from
constexpr size_t kPesFlagsOffset = 21;
constexpr uint8_t kPtsPresentFlag = 0x80;
constexpr size_t kPesHeaderDataLengthOffset = 22;
constexpr size_t kPtsOffset = 23;  // also the start of the PES header data
// Subpicture substreams 0x20..0x3F: top three bits 001, the low five the substream number.
constexpr uint8_t kSubpictureIdMask = 0xE0;
constexpr uint8_t kSubpictureIdBase = 0x20;
constexpr uint8_t kSubstreamNumberMask = 0x1F;

// A navigation pack: the system header, then private stream 2 twice, the presentation
// control (PCI, substream 0) and the search information (DSI, substream 1) of its VOBU.
constexpr uint32_t kPrivateStream2Code = 0x000001BF;
constexpr size_t kPacketHeadSize = 6;  // start code and length
constexpr uint8_t kPciSubstream = 0x00;
constexpr uint8_t kDsiSubstream = 0x01;
// In the PCI after its substream byte: the pack's own sector, the VOBU's start and end
// presentation times.
constexpr size_t kPciSectorOffset = 0;
constexpr size_t kPciStartPtmOffset = 12;
constexpr size_t kPciEndPtmOffset = 16;
constexpr size_t kPciSize = 20;
// In the DSI after its substream byte: the VOB and cell the VOBU belongs to.
constexpr size_t kDsiVobIdOffset = 24;
constexpr size_t kDsiCellIdOffset = 27;
constexpr size_t kDsiSize = 28;

struct NavigationPack {
  uint32_t sector = 0;  // the title set's VOB sector of this pack
  uint32_t start_ptm = 0;
  uint32_t end_ptm = 0;
  uint16_t vob_id = 0;
  uint8_t cell_id = 0;
};

// The navigation data of a block that is a navigation pack; false for any other block.
inline bool parse_navigation(ByteView block, NavigationPack* nav) {
  if (block.be32(0) != kPackStartCode || block.be32(kPesStartCodeOffset) != kSystemHeaderCode) return false;
  const size_t pci = kPesStartCodeOffset + kPacketHeadSize + block.be16(kPesStartCodeOffset + 4);
  if (block.be32(pci) != kPrivateStream2Code || block.u8(pci + kPacketHeadSize) != kPciSubstream) return false;
  const size_t dsi = pci + kPacketHeadSize + block.be16(pci + 4);
  if (block.be32(dsi) != kPrivateStream2Code || block.u8(dsi + kPacketHeadSize) != kDsiSubstream) return false;
  const ByteView pci_data = block.sub(pci + kPacketHeadSize + 1, kPciSize);
  const ByteView dsi_data = block.sub(dsi + kPacketHeadSize + 1, kDsiSize);
  if (pci_data.size() != kPciSize || dsi_data.size() != kDsiSize) return false;
  nav->sector = pci_data.be32(kPciSectorOffset);
  nav->start_ptm = pci_data.be32(kPciStartPtmOffset);
  nav->end_ptm = pci_data.be32(kPciEndPtmOffset);
  nav->vob_id = dsi_data.be16(kDsiVobIdOffset);
  nav->cell_id = dsi_data.u8(kDsiCellIdOffset);
  return true;
}

inline uint64_t decode_scr(ByteView head) {
  // base[32..30] = byte 4 bits 5..3, [29..28] = byte 4 bits 1..0, [27..20] = byte 5,
  // [19..15] = byte 6 bits 7..3, [14..13] = byte 6 bits 1..0, [12..5] = byte 7, [4..0] = byte 8 bits 7..3
  const size_t o = kScrOffset;
  return (static_cast<uint64_t>((head.u8(o) >> 3) & 0x07) << 30) | (static_cast<uint64_t>(head.u8(o) & 0x03) << 28) |
         (static_cast<uint64_t>(head.u8(o + 1)) << 20) | (static_cast<uint64_t>((head.u8(o + 2) >> 3) & 0x1F) << 15) |
         (static_cast<uint64_t>(head.u8(o + 2) & 0x03) << 13) | (static_cast<uint64_t>(head.u8(o + 3)) << 5) |
         static_cast<uint64_t>((head.u8(o + 4) >> 3) & 0x1F);
}

inline uint64_t decode_pts(ByteView head) {
  // [32..30] = byte 23 bits 3..1, [29..22] = byte 24, [21..15] = byte 25 bits 7..1,
  // [14..7] = byte 26, [6..0] = byte 27 bits 7..1; prefix and marker bits ignored
  const size_t o = kPtsOffset;
  return (static_cast<uint64_t>((head.u8(o) >> 1) & 0x07) << 30) | (static_cast<uint64_t>(head.u8(o + 1)) << 22) |
         (static_cast<uint64_t>((head.u8(o + 2) >> 1) & 0x7F) << 15) | (static_cast<uint64_t>(head.u8(o + 3)) << 7) |
         static_cast<uint64_t>((head.u8(o + 4) >> 1) & 0x7F);
}

// A block that starts with a pack header whose packet is `stream_code` and carries a PTS.
inline bool is_stamped_packet(ByteView head, uint32_t stream_code) {
  return head.be32(0) == kPackStartCode && head.be32(kPesStartCodeOffset) == stream_code &&
         (head.u8(kPesFlagsOffset) & kPtsPresentFlag) != 0;
}

// The payload of the block's PES packet: from byte 23 + L to the packet's end as its length
// field gives it, cut to the bytes of the block that exist. Empty when the header data
// length leaves no payload.
inline ByteView pes_payload(ByteView block) {
  const size_t payload_start = kPtsOffset + block.u8(kPesHeaderDataLengthOffset);
  const size_t packet_end = kPesPacketLengthEnd + block.be16(kPesPacketLengthOffset);
  if (packet_end <= payload_start) return ByteView();
  return block.sub(payload_start, packet_end - payload_start);
}

// What to do with bytes of the stream that cannot be read: a file that holds less than its
// size recorded when it was added (it shrank), or cannot be opened any more.
enum class MissingBytes {
  kReadAsZero,  // leave them out of the block's view, so they read as 0, and go on
  kStop,        // stop the walk there
};

// How a walk over the blocks ended.
struct BlockWalk {
  bool completed = true;    // every block visited
  int64_t missing_at = -1;  // with MissingBytes::kStop: the first stream byte that could not be read
};

// How far ahead of the block scanned its successor's head is fetched into the cache.
constexpr int64_t kPrefetchBlocks = 8;

// Hands each block of the runs, from the stream's start, to `visit(block_position,
// block_bytes)`; the view of the final block may be short. `visit` returns false to stop;
// the walk is not completed then.
template <typename Visitor>
BlockWalk for_each_block(RunReader& runs, MissingBytes missing, Visitor&& visit) {
  StreamRun run;
  while (runs.next(&run)) {
    const int64_t stop = run.position + run.size;
    const size_t size = run.bytes.size();
    if (missing == MissingBytes::kStop && static_cast<int64_t>(size) < run.size) {
      return BlockWalk{false, run.position + static_cast<int64_t>(size)};
    }
    // Whole blocks are handed over as views of exactly one block, so that the visitor's reads
    // at fixed offsets need no bounds checks once inlined; the short rest comes after them.
    const int64_t whole_end = run.position + static_cast<int64_t>(size) / kPackSize * kPackSize;
    int64_t block = run.position;
    for (; block < whole_end; block += kPackSize) {
      const uint8_t* head = run.bytes.data() + (block - run.position);
      // A head a few blocks on is fetched meanwhile: the scan touches about one cache line in
      // 32, too sparse for the processor to fetch ahead by itself, and would wait on each.
      if (block + kPrefetchBlocks * kPackSize < whole_end) __builtin_prefetch(head + kPrefetchBlocks * kPackSize);
      if (!visit(block, ByteView(head, static_cast<size_t>(kPackSize)))) {
        return BlockWalk{false, -1};
      }
    }
    for (; block < stop; block += kPackSize) {
      if (!visit(block, run.bytes.sub(static_cast<size_t>(block - run.position), static_cast<size_t>(kPackSize)))) {
        return BlockWalk{false, -1};
      }
    }
  }
  return BlockWalk{};
}

}  // namespace norvix::program_stream
