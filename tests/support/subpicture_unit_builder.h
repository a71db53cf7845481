#pragma once
// Hand-built DVD subpicture units, and their packs.
//
// Layout of a unit made here (offsets from the unit's first byte):
//   0..1   unit size S
//   2..3   control offset K
//   4..    run-length data: the top field, then the bottom field
//   K      first control sequence: delay 0, offset of the second sequence,
//          the commands in the order given, 0xFF
//   K2     second control sequence: the display delay, its own offset (the last sequence
//          points at itself), 0x02 (stop), 0xFF

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/dvd_builder.h"

namespace norvix::testing {

class SubpictureUnitBuilder {
 public:
  // Display area with exclusive right and bottom edges, as the picture has them.
  SubpictureUnitBuilder& area(int left, int top, int right, int bottom);
  SubpictureUnitBuilder& colors(uint16_t nibbles);
  SubpictureUnitBuilder& contrast(uint16_t nibbles);
  // The run-length data of both fields, and a 0x06 command pointing at them.
  SubpictureUnitBuilder& fields(const std::vector<uint8_t>& top, const std::vector<uint8_t>& bottom);
  // The field data without a 0x06 command.
  SubpictureUnitBuilder& field_data_only(const std::vector<uint8_t>& top, const std::vector<uint8_t>& bottom);
  // Raw bytes appended to the first sequence's commands as they are.
  SubpictureUnitBuilder& command(const std::vector<uint8_t>& bytes);
  // Delay of the second sequence (units of 1024/90 ms); it is the display duration.
  SubpictureUnitBuilder& stop_delay(uint16_t delay);
  // Leaves out the second sequence: the first one ends in 0x02 0xFF instead of 0xFF.
  SubpictureUnitBuilder& without_stop_sequence();

  std::vector<uint8_t> build() const;
  // Unit offset of the first byte of command i (in the order added) in the built unit.
  size_t command_offset(size_t i) const;
  size_t control_offset() const { return 4 + top_.size() + bottom_.size(); }

 private:
  struct Command {
    std::vector<uint8_t> bytes;
    bool field_offsets = false;  // filled in by build()
  };
  std::vector<Command> commands_;
  std::vector<uint8_t> top_;
  std::vector<uint8_t> bottom_;
  uint16_t stop_delay_ = 0;
  bool stop_sequence_ = true;
};

// The 2x4 unit at (0, 0): row 1 1 1 1 from the top field 0x11, row 3 3 0 0 from the bottom
// field B0 00 00 (a run of two 3s, then an end of line).
SubpictureUnitBuilder two_by_four_unit();

// The unit split into private-stream-1 packs of `substream`: the first with the PTS, the
// others continuation packs whose header data is `continuation_header` (none by default, as
// spumux writes them; multiplexers such as ffmpeg's put stuffing bytes there). Every pack but
// the last is full.
std::vector<Pack> unit_packs(const std::vector<uint8_t>& unit, uint8_t substream, uint64_t pts, uint64_t scr = 0,
                             const std::vector<uint8_t>& continuation_header = {});

}  // namespace norvix::testing
