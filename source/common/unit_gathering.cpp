#include "source/common/unit_gathering.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "source/common/byte_view.h"
#include "source/common/program_stream.h"
#include "source/common/unit_decoder.h"

namespace norvix {
namespace {

namespace ps = program_stream;

using PackBuffer = std::array<uint8_t, static_cast<size_t>(ps::kPackSize)>;

constexpr uint8_t kPtsOnlyPrefix = 0x2;  // '0010': a time stamp, no decoding time stamp

// What a pack holds for the unit of one substream.
enum class PackRole {
  kOther,      // another stream, or no pack at all: passed over
  kPacket,     // a packet of the unit's substream; `payload` holds its bytes after the id
  kUnreadable  // a packet of private stream 1 whose header does not fit the pack: the unit ends
};

// The pack as the fixed offsets of program_stream.h read it. A DVD's pack header has no
// stuffing and its packet follows at byte 14; other writers (VobSub rippers) put stuffing
// bytes or a system header before the packet. The view starts so that the packet's start
// code is at kPesStartCodeOffset; empty when the bytes hold no pack header.
ByteView packet_view(ByteView pack) {
  if (pack.be32(0) != ps::kPackStartCode) return ByteView();
  size_t packet = ps::kPesStartCodeOffset + (pack.u8(ps::kPackStuffingOffset) & ps::kPackStuffingMask);
  if (pack.be32(packet) == ps::kSystemHeaderCode) packet += ps::kSystemHeaderHeadSize + pack.be16(packet + 4);
  return pack.sub(packet - ps::kPesStartCodeOffset, pack.size());
}

// `pack` is a packet_view.
PackRole examine_pack(ByteView pack, uint8_t substream_id, ByteView* payload) {
  if (pack.be32(ps::kPesStartCodeOffset) != ps::kPrivateStream1Code) return PackRole::kOther;
  // The substream id follows the header data, whose length says how much of it there is.
  const size_t id_offset = ps::kPtsOffset + pack.u8(ps::kPesHeaderDataLengthOffset);
  if (id_offset >= pack.size()) return PackRole::kUnreadable;
  if (pack.u8(id_offset) != substream_id) return PackRole::kOther;
  // The payload ends with the packet as its length gives it (a padding packet may follow).
  const size_t packet_end = std::min(pack.size(), ps::kPesPacketLengthEnd + pack.be16(ps::kPesPacketLengthOffset));
  const size_t data_start = id_offset + 1;
  *payload = packet_end > data_start ? pack.sub(data_start, packet_end - data_start) : ByteView();
  return PackRole::kPacket;
}

// Hands out the bytes of one unit's packets in order, reading the packs that follow the first.
class UnitPackets {
 public:
  UnitPackets(MultiFileStream& stream, uint8_t substream_id, int64_t next_pack, ByteView first_payload)
      : stream_(stream), substream_id_(substream_id), next_pack_(next_pack), payload_(first_payload) {}

  // Copies the next `count` bytes to `out`; what the packets do not have is left as it is.
  void take(uint8_t* out, size_t count) {
    while (count > 0 && !ended_) {
      if (used_ == payload_.size() && !next_packet()) return;
      const size_t chunk = std::min(count, payload_.size() - used_);
      std::memcpy(out, payload_.data() + used_, chunk);
      used_ += chunk;
      out += chunk;
      count -= chunk;
    }
  }

 private:
  // Moves to the next packet of the substream; false when there is none.
  bool next_packet() {
    while (next_pack_ < stream_.total_size()) {
      const int64_t at = next_pack_;
      next_pack_ += ps::kPackSize;
      if (stream_.seek(at, 0) != at) break;
      const int64_t got = stream_.read(pack_.data(), static_cast<uint32_t>(pack_.size()));
      if (got <= 0) break;
      ByteView payload;
      const PackRole role =
          examine_pack(packet_view(ByteView(pack_.data(), static_cast<size_t>(got))), substream_id_, &payload);
      if (role == PackRole::kUnreadable) break;
      // A packet of the substream without bytes (a PES length of 0) adds none to the unit.
      if (role == PackRole::kPacket && !payload.empty()) {
        payload_ = payload;
        used_ = 0;
        return true;
      }
    }
    ended_ = true;
    return false;
  }

  MultiFileStream& stream_;
  const uint8_t substream_id_;
  int64_t next_pack_;
  ByteView payload_;
  size_t used_ = 0;
  bool ended_ = false;
  PackBuffer pack_;
};

std::string hex_id(unsigned id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", id & 0xFF);
  return text;
}

// Reads the pack at `position` into `first` and gives its packet_view; an error unless it
// starts a unit's first packet (private stream 1 with a presentation time stamp).
Result<ByteView> read_first_pack(MultiFileStream& stream, int64_t position, PackBuffer& first) {
  if (stream.seek(position, 0) != position) return make_error("the unit's pack cannot be reached", position);
  const int64_t got = stream.read(first.data(), static_cast<uint32_t>(first.size()));
  const ByteView bytes(first.data(), got > 0 ? static_cast<size_t>(got) : 0);
  if (bytes.be32(0) != ps::kPackStartCode) return make_error("no pack header where the unit starts", position);
  const ByteView pack = packet_view(bytes);
  if (pack.be32(ps::kPesStartCodeOffset) != ps::kPrivateStream1Code) {
    return make_error("the pack holds no private stream 1 packet", position);
  }
  if (pack.u8(ps::kPesHeaderDataLengthOffset) == 0 || (pack.u8(ps::kPtsOffset) >> 4) != kPtsOnlyPrefix) {
    return make_error("the packet has no presentation time stamp", position);
  }
  return pack;
}

// The subpicture substream number of a unit's first packet (read_first_pack's view of it).
Result<int> substream_of(ByteView pack, int64_t position) {
  const size_t id_offset = ps::kPtsOffset + pack.u8(ps::kPesHeaderDataLengthOffset);
  if (id_offset >= pack.size()) return make_error("the packet's header does not fit its pack", position);
  const uint8_t id = pack.u8(id_offset);
  if ((id & ps::kSubpictureIdMask) != ps::kSubpictureIdBase) {
    return make_error("the packet is substream " + hex_id(id) + ", no subpicture stream", position);
  }
  return id & ps::kSubstreamNumberMask;
}

}  // namespace

Result<int> substream_at(MultiFileStream& stream, int64_t position) {
  PackBuffer first;
  Result<ByteView> pack = read_first_pack(stream, position, first);
  if (!pack) return pack.error();
  return substream_of(*pack, position);
}

Result<std::vector<uint8_t>> gather_unit(MultiFileStream& stream, int64_t position, int substream_number) {
  PackBuffer first;
  Result<ByteView> first_pack = read_first_pack(stream, position, first);
  if (!first_pack) return first_pack.error();
  const ByteView pack = *first_pack;
  if (substream_number == kSubstreamOfFirstPack) {
    Result<int> carried = substream_of(pack, position);
    if (!carried) return carried.error();
    substream_number = *carried;
  }
  const uint8_t substream_id =
      static_cast<uint8_t>(ps::kSubpictureIdBase | (substream_number & ps::kSubstreamNumberMask));
  ByteView payload;
  if (examine_pack(pack, substream_id, &payload) != PackRole::kPacket) {
    const size_t id_offset = ps::kPtsOffset + pack.u8(ps::kPesHeaderDataLengthOffset);
    const uint8_t found = pack.u8(id_offset);
    if (id_offset >= pack.size()) return make_error("the packet's header does not fit its pack", position);
    return make_error("the packet is substream " + hex_id(found) + ", not " + hex_id(substream_id), position);
  }

  UnitPackets packets(stream, substream_id, position + ps::kPackSize, payload);
  uint8_t head[kUnitHeadSize] = {};
  packets.take(head, sizeof head);
  const uint32_t unit_size = ByteView(head, sizeof head).be16(0);
  if (unit_size < kUnitHeadSize) return make_error("the unit's size field is below 4", position);
  std::vector<uint8_t> unit;
  try {
    unit.assign(unit_size, 0);
  } catch (const std::bad_alloc&) {
    return make_error("out of memory for the unit", position);
  }
  std::memcpy(unit.data(), head, sizeof head);
  packets.take(unit.data() + kUnitHeadSize, unit_size - kUnitHeadSize);
  return unit;
}

}  // namespace norvix
