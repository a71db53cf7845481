/*
 * Assembles DVD subpicture units as bytes and cuts them into packs. The chained setters only store
 * commands, field data and the stop settings; build() works out the layout and writes the bytes in
 * one pass. Offsets wait until then because they depend on the final size of the field data, which
 * may still be set after the commands. unit_packs() takes any finished byte vector, so a test can
 * alter a built unit before packing it.
 */
#include "tests/support/subpicture_unit_builder.h"

#include <algorithm>

#include "source/common/unit_decoder.h"

namespace norvix::testing {
namespace {
constexpr uint8_t command_byte(SubpictureCommand command) { return static_cast<uint8_t>(command); }
constexpr uint8_t kStopCommand = command_byte(SubpictureCommand::kStopParsing);
constexpr uint8_t kColorCommand = command_byte(SubpictureCommand::kSetColor);
constexpr uint8_t kContrastCommand = command_byte(SubpictureCommand::kSetContrast);
constexpr uint8_t kAreaCommand = command_byte(SubpictureCommand::kSetDisplayArea);
constexpr uint8_t kFieldOffsetsCommand = command_byte(SubpictureCommand::kSetFieldOffsets);
constexpr uint8_t kEndOfSequence = command_byte(SubpictureCommand::kEndOfSequence);
// Delay and next-offset fields at the start of each control sequence.
constexpr size_t kSequenceHeadSize = 4;

// Stores the high byte first and drops anything above 16 bits, so sizes and offsets must stay
// within 65535. The vector must already reach past at + 1.
void put_be16(std::vector<uint8_t>& out, size_t at, size_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}
}  // namespace

// Each pair of 12-bit values shares its middle byte. With left 16 and right 720 the last column is
// 719 (0x2CF), giving 0x01, 0x02, 0xCF.
SubpictureUnitBuilder& SubpictureUnitBuilder::area(int left, int top, int right, int bottom) {
  // 12-bit first and last column, then first and last row; the last ones inclusive.
  const int last_x = right - 1;
  const int last_y = bottom - 1;
  commands_.push_back(
      {{kAreaCommand, static_cast<uint8_t>(left >> 4),
        static_cast<uint8_t>(((left & 0x0F) << 4) | ((last_x >> 8) & 0x0F)), static_cast<uint8_t>(last_x),
        static_cast<uint8_t>(top >> 4), static_cast<uint8_t>(((top & 0x0F) << 4) | ((last_y >> 8) & 0x0F)),
        static_cast<uint8_t>(last_y)}});
  return *this;
}

SubpictureUnitBuilder& SubpictureUnitBuilder::colors(uint16_t nibbles) {
  commands_.push_back({{kColorCommand, static_cast<uint8_t>(nibbles >> 8), static_cast<uint8_t>(nibbles)}});
  return *this;
}

SubpictureUnitBuilder& SubpictureUnitBuilder::contrast(uint16_t nibbles) {
  commands_.push_back({{kContrastCommand, static_cast<uint8_t>(nibbles >> 8), static_cast<uint8_t>(nibbles)}});
  return *this;
}

SubpictureUnitBuilder& SubpictureUnitBuilder::fields(const std::vector<uint8_t>& top,
                                                     const std::vector<uint8_t>& bottom) {
  field_data_only(top, bottom);
  // The four zeros reserve room so that later offsets come out right; the flag makes build()
  // overwrite them. Bytes passed to command() lack the flag, so a raw 0x06 command keeps the
  // offsets it was given.
  commands_.push_back({{kFieldOffsetsCommand, 0, 0, 0, 0}, true});
  return *this;
}

SubpictureUnitBuilder& SubpictureUnitBuilder::field_data_only(const std::vector<uint8_t>& top,
                                                              const std::vector<uint8_t>& bottom) {
  top_ = top;
  bottom_ = bottom;
  return *this;
}

SubpictureUnitBuilder& SubpictureUnitBuilder::command(const std::vector<uint8_t>& bytes) {
  commands_.push_back({bytes});
  return *this;
}

// Has no effect on the bytes once without_stop_sequence() is called, since build() writes the
// delay only into the second sequence.
SubpictureUnitBuilder& SubpictureUnitBuilder::stop_delay(uint16_t delay) {
  stop_delay_ = delay;
  return *this;
}

SubpictureUnitBuilder& SubpictureUnitBuilder::without_stop_sequence() {
  stop_sequence_ = false;
  return *this;
}

// An index past the end gives the offset just after the last command, which build() relies on.
// Field data set later moves the result, so ask once the fields are final.
size_t SubpictureUnitBuilder::command_offset(size_t i) const {
  size_t offset = control_offset() + kSequenceHeadSize;
  for (size_t k = 0; k < i && k < commands_.size(); ++k) offset += commands_[k].bytes.size();
  return offset;
}

std::vector<uint8_t> SubpictureUnitBuilder::build() const {
  const size_t control = control_offset();
  // The first sequence closes with 0xFF alone, or with 0x02 0xFF when nothing follows it.
  const size_t second = command_offset(commands_.size()) + (stop_sequence_ ? 1 : 2);
  const size_t size = stop_sequence_ ? second + kSequenceHeadSize + 2 : second;

  std::vector<uint8_t> unit(size, 0);
  put_be16(unit, 0, size);
  put_be16(unit, 2, control);
  std::copy(top_.begin(), top_.end(), unit.begin() + 4);
  std::copy(bottom_.begin(), bottom_.end(), unit.begin() + 4 + static_cast<std::ptrdiff_t>(top_.size()));

  // First sequence: delay 0, then the offset of the next one (its own when it is the last).
  put_be16(unit, control, 0);
  put_be16(unit, control + 2, stop_sequence_ ? second : control);
  size_t at = control + kSequenceHeadSize;
  for (const Command& c : commands_) {
    std::copy(c.bytes.begin(), c.bytes.end(), unit.begin() + static_cast<std::ptrdiff_t>(at));
    if (c.field_offsets) {
      // Data starts right after the two 16-bit header words. A one-byte top field gives offsets 4
      // and 5.
      put_be16(unit, at + 1, 4);
      put_be16(unit, at + 3, 4 + top_.size());
    }
    at += c.bytes.size();
  }
  if (!stop_sequence_) unit[at++] = kStopCommand;
  unit[at++] = kEndOfSequence;
  if (stop_sequence_) {
    put_be16(unit, second, stop_delay_);
    put_be16(unit, second + 2, second);
    unit[second + 4] = kStopCommand;
    unit[second + 5] = kEndOfSequence;
  }
  return unit;
}

// Four field bytes put the control offset at 8; the commands take 7 + 3 + 3 + 5 = 18 bytes from
// 12, so the second sequence starts at 31 and the unit is 37 bytes long.
SubpictureUnitBuilder two_by_four_unit() {
  SubpictureUnitBuilder unit;
  unit.area(0, 0, 4, 2).colors(0x3210).contrast(0xFFF0).fields({0x11}, {0xB0, 0x00, 0x00}).stop_delay(100);
  return unit;
}

std::vector<Pack> unit_packs(const std::vector<uint8_t>& unit, uint8_t substream, uint64_t pts, uint64_t scr,
                             const std::vector<uint8_t>& continuation_header) {
  std::vector<Pack> packs;
  size_t done = 0;
  bool first = true;
  // The body runs before the test, so an empty unit still yields one pack with the time stamp.
  do {
    // The room left for data depends on the header, so the first pack and the continuations can
    // hold different amounts.
    const size_t capacity = pack_payload_capacity(first ? kTimeStampSize : continuation_header.size(), true);
    const size_t chunk = std::min(capacity, unit.size() - done);
    PesPacket packet;
    if (first)
      packet.pts = pts;
    else
      packet.extra_header = continuation_header;
    packet.substream = substream;
    packet.payload.assign(unit.begin() + static_cast<std::ptrdiff_t>(done),
                          unit.begin() + static_cast<std::ptrdiff_t>(done + chunk));
    // The pack count is read before the push, so the clock values run scr, scr + 1 and so on.
    packs.push_back(make_pack(PackOptions{scr + packs.size()}, packet));
    done += chunk;
    first = false;
  } while (done < unit.size());
  return packs;
}

}  // namespace norvix::testing
