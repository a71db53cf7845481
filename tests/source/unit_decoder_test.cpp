#include "source/common/unit_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::SubpictureUnitBuilder;
using testing::two_by_four_unit;

// The picture's rows as digit strings, "1111" for four pixels of value 1.
std::vector<std::string> rows_of(const SubpictureImage& image) {
  std::vector<std::string> rows;
  const size_t width = static_cast<size_t>(image.width());
  for (int32_t y = 0; y < image.height(); ++y) {
    std::string row;
    for (size_t x = 0; x < width; ++x) row += static_cast<char>('0' + image.pixels[static_cast<size_t>(y) * width + x]);
    rows.push_back(row);
  }
  return rows;
}

bool decode(const std::vector<uint8_t>& unit, UnitDecoderState& state, SubpictureImage& image) {
  return decode_unit(ByteView(unit.data(), unit.size()), state, image).ok();
}

void set_be16(std::vector<uint8_t>& unit, size_t at, uint16_t value) {
  unit[at] = static_cast<uint8_t>(value >> 8);
  unit[at + 1] = static_cast<uint8_t>(value);
}

TEST(UnitDecoder, TwoByFourExample) {
  UnitDecoderState state;
  SubpictureImage image;
  ASSERT_TRUE(decode(two_by_four_unit().build(), state, image));
  EXPECT_EQ(image.left, 0);
  EXPECT_EQ(image.top, 0);
  EXPECT_EQ(image.right, 4);
  EXPECT_EQ(image.bottom, 2);
  // 100 delay units of 1024/90 ms are 1137.78 ms, truncated.
  EXPECT_EQ(image.duration_ms, 1137);
  // Contrast in the high nibble, palette index in the low one: value 0 is transparent.
  EXPECT_EQ(image.colors, (std::array<uint8_t, 4>{0x00, 0xF1, 0xF2, 0xF3}));
  EXPECT_EQ(rows_of(image), (std::vector<std::string>{"1111", "3300"}));
  EXPECT_EQ(state.color_nibbles, 0x3210);
  EXPECT_EQ(state.contrast_nibbles, 0xFFF0);
  EXPECT_EQ(image.decoded_entry, -1) << "the unit decoder does not know entries";
}

struct RowCase {
  const char* name;
  int width, height;
  std::vector<uint8_t> top, bottom;
  std::vector<std::string> rows;
};

TEST(UnitDecoder, RunLengthRows) {
  const RowCase cases[] = {
      // F = 3 pixels of 3: the second run passes the right edge, the row ends there and the
      // next row comes from the bottom field; row 2 starts afresh at the top field's next byte.
      {"run past the right edge", 4, 3, {0xFF, 0x9A}, {0x55, 0x55}, {"3333", "1111", "1122"}},
      // 5 = one pixel of 1, then the end of line 0003: the rest of the row takes value 3.
      {"end of line fills with its low bits", 4, 2, {0x50, 0x00, 0x30}, {0x00, 0x01}, {"1333", "1111"}},
      {"end of line 0000 fills with 0", 4, 1, {0x50, 0x00, 0x00}, {}, {"1000"}},
      // 5 5 A is three nibbles; the row's last byte's low nibble F is dropped, so row 2 starts
      // with DD (3 pixels of 1, then 3 more clipped).
      {"odd nibble count aligns", 4, 3, {0x55, 0xAF, 0xDD}, {0x00, 0x02}, {"1122", "2222", "1111"}},
      // 12: 4 pixels of 2; 043: 16 of 3; 7: 1 of 3; 0000 ends the line.
      {"two- three- and four-nibble codes", 24, 1, {0x12, 0x04, 0x37, 0x00, 0x00}, {}, {"222233333333333333333000"}},
      // 0191: 100 pixels of 1, a four-nibble run.
      {"run of 100", 100, 1, {0x01, 0x91}, {}, {std::string(100, '1')}},
      // 03FF: 255 pixels of 3, cut at the edge of a 200-pixel row.
      {"longest run clipped", 200, 1, {0x03, 0xFF}, {}, {std::string(200, '3')}},
      // No data for the bottom row: rows the fields do not reach are 0.
      {"rows beyond the data", 4, 3, {0x11}, {}, {"1111", "0000", "0000"}},
      // The bottom field has one row; its reader runs on into the control sequence: its
      // delay 00 00 ends row 3, the next-offset 00 1A ends row 5 with value 2, and there it
      // reaches the control offset: rows 6 and 7 are 0.
      {"bottom field reaching the control offset",
       4,
       8,
       {0x11, 0x11, 0x11, 0x11},
       {0x11},
       {"1111", "1111", "1111", "0000", "1111", "2222", "0000", "0000"}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitDecoderState state;
    SubpictureImage image;
    // First a picture of the same size all 3 (each row an end of line 0003), so that a pixel
    // the unit under test fails to write shows.
    std::vector<uint8_t> all_three;
    for (int row = 0; row < (c.height + 1) / 2; ++row) all_three.insert(all_three.end(), {0x00, 0x03});
    ASSERT_TRUE(
        decode(SubpictureUnitBuilder().area(10, 20, 10 + c.width, 20 + c.height).fields(all_three, all_three).build(),
               state, image));
    ASSERT_EQ(rows_of(image),
              std::vector<std::string>(static_cast<size_t>(c.height), std::string(static_cast<size_t>(c.width), '3')));
    ASSERT_TRUE(
        decode(SubpictureUnitBuilder().area(10, 20, 10 + c.width, 20 + c.height).fields(c.top, c.bottom).build(), state,
               image));
    EXPECT_EQ(rows_of(image), c.rows);
  }
}

TEST(UnitDecoder, MissingCommandsKeepWhatThePreviousUnitLeft) {
  UnitDecoderState state;
  SubpictureImage image;
  ASSERT_TRUE(decode(two_by_four_unit().build(), state, image));

  // Only field data and offsets, and no second sequence: the first one stops at its own
  // delay, 0, so the unit ends as it starts. Rectangle, colours and contrasts stay.
  SubpictureUnitBuilder stopped;
  stopped.fields({0xFF}, {0x55, 0x55}).without_stop_sequence();
  ASSERT_TRUE(decode(stopped.build(), state, image));
  EXPECT_EQ(image.right, 4);
  EXPECT_EQ(image.bottom, 2);
  EXPECT_EQ(image.duration_ms, 0);
  EXPECT_EQ(image.colors, (std::array<uint8_t, 4>{0x00, 0xF1, 0xF2, 0xF3}));
  EXPECT_EQ(rows_of(image), (std::vector<std::string>{"3333", "1111"}));

  // With the second sequence, its delay is the new duration (0 here).
  ASSERT_TRUE(decode(SubpictureUnitBuilder().fields({0xFF}, {0x55, 0x55}).stop_delay(0).build(), state, image));
  EXPECT_EQ(image.duration_ms, 0);
}

TEST(UnitDecoder, UnknownCommandIsOneByte) {
  UnitDecoderState state;
  SubpictureImage image;
  // 07 is passed over alone; the 03 12 34 after it is a colour command.
  ASSERT_TRUE(decode(two_by_four_unit().command({0x07, 0x03, 0x12, 0x34}).build(), state, image));
  EXPECT_EQ(state.color_nibbles, 0x1234);
}

TEST(UnitDecoder, FieldOffsetsCountFromTheUnitStart) {
  UnitDecoderState state;
  SubpictureImage image;
  // Offsets 4 and 5: the top field is the data's byte 0 (11), the bottom field byte 1 (FF).
  SubpictureUnitBuilder unit;
  unit.area(0, 0, 4, 2).field_data_only({0x11, 0xFF}, {}).command({0x06, 0x00, 0x04, 0x00, 0x05});
  ASSERT_TRUE(decode(unit.build(), state, image));
  EXPECT_EQ(rows_of(image), (std::vector<std::string>{"1111", "3333"}));
}

TEST(UnitDecoder, FillRunClipsToTheArea) {
  std::vector<uint8_t> pixels(12, 9);
  const PictureArea area{2, 5, 6, 8, pixels.data()};  // 4 x 3
  fill_run(area, 4, 6, 10, 1);                        // cut at the right edge
  fill_run(area, 0, 7, 3, 2);                         // starts left of the area: only column 2 is inside
  fill_run(area, 6, 5, 3, 3);                         // at the right edge: nothing
  fill_run(area, 2, 8, 4, 3);                         // below: nothing
  fill_run(area, 2, 4, 4, 3);                         // above: nothing
  fill_run(area, 2, 5, 0, 3);                         // empty
  fill_run(area, 2, 5, -7, 3);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{9, 9, 9, 9, 9, 9, 1, 1, 2, 9, 9, 9}));
}

// Every case is a valid unit with one mutation. Each must end, stay inside its buffers (ASan
// runs these) and give the stated result; on false, the picture and state stay as they were.
struct HostileCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  bool decodes;
  std::function<void(const SubpictureImage&, const UnitDecoderState&)> check;
};

// A unit whose last command is `command` with only `kept` of its parameter bytes: the unit
// ends right there.
std::vector<uint8_t> cut_after(const std::vector<uint8_t>& command, size_t kept) {
  SubpictureUnitBuilder unit = two_by_four_unit();
  unit.command(command);
  std::vector<uint8_t> bytes = unit.build();
  const size_t end = unit.command_offset(4) + 1 + kept;  // after the 4 commands of two_by_four_unit
  bytes.resize(end);
  set_be16(bytes, 0, static_cast<uint16_t>(end));
  return bytes;
}

std::vector<HostileCase> hostile_cases() {
  auto base = [] { return two_by_four_unit().build(); };
  auto with_size = [base](uint16_t size) {
    return [base, size] {
      std::vector<uint8_t> u = base();
      set_be16(u, 0, size);
      return u;
    };
  };
  auto with_control_offset = [base](uint16_t offset) {
    return [base, offset] {
      std::vector<uint8_t> u = base();
      set_be16(u, 2, offset);
      return u;
    };
  };
  // The previous unit (see the test) left a 2 x 1 area, colours 0x1111, contrasts 0x2222,
  // duration 77 and field offsets 0x100 / 0x200.
  auto never_stopped = [](const SubpictureImage& image, const UnitDecoderState&) {
    EXPECT_EQ(image.duration_ms, kShownToTheEnd);
  };
  auto new_colors = [](const SubpictureImage& image, const UnitDecoderState& state) {
    EXPECT_EQ(state.color_nibbles, 0x3210);
  };
  auto blank = [](const SubpictureImage& image, const UnitDecoderState&) {
    EXPECT_EQ(rows_of(image), (std::vector<std::string>{"0000", "0000"}));
  };
  auto area_is = [](int w, int h) {
    return [w, h](const SubpictureImage& image, const UnitDecoderState&) {
      EXPECT_EQ(image.width(), w);
      EXPECT_EQ(image.height(), h);
    };
  };
  auto any = [](const SubpictureImage&, const UnitDecoderState&) {};

  std::vector<HostileCase> cases = {
      {"size 0", with_size(0), false, any},
      {"size 3", with_size(3), false, any},
      // No control sequence within the unit: nothing says where or when it shows, and the
      // previous unit's values are not a picture of this one.
      {"size 4", with_size(4), false, any},
      // The unit claims more than it has: the missing bytes read as 0.
      {"size past the bytes", with_size(0xFFFF), true, new_colors},
      {"size cuts the controls", with_size(10), false, any},
      {"control offset at the size",
       [base] {
         std::vector<uint8_t> u = base();
         set_be16(u, 2, static_cast<uint16_t>(u.size()));
         return u;
       },
       false, any},
      {"control offset 0xFFFF", with_control_offset(0xFFFF), false, any},
      {"control offset leaving 3 bytes",
       [base] {
         std::vector<uint8_t> u = base();
         set_be16(u, 2, static_cast<uint16_t>(u.size() - 3));
         return u;
       },
       false, any},
      // Below 4: the run-length data is read as commands.
      {"control offset 0", with_control_offset(0), true, any},
      {"control offset 2", with_control_offset(2), true, any},
      {"colour without parameters",
       [] {
         return cut_after({0x03, 0x12, 0x34}, 0);
       },
       true, new_colors},
      {"colour with one byte",
       [] {
         return cut_after({0x03, 0x12, 0x34}, 1);
       },
       true, new_colors},
      {"contrast with one byte",
       [] {
         return cut_after({0x04, 0x12, 0x34}, 1);
       },
       true, [](const SubpictureImage&, const UnitDecoderState& s) { EXPECT_EQ(s.contrast_nibbles, 0xFFF0); }},
      {"area with five bytes",
       [] {
         return cut_after({0x05, 0, 0, 0x0F, 0, 0, 0x0F}, 5);
       },
       true, area_is(4, 2)},
      {"area with no bytes",
       [] {
         return cut_after({0x05, 0, 0, 0x0F, 0, 0, 0x0F}, 0);
       },
       true, area_is(4, 2)},
      {"field offsets with three bytes",
       [] {
         return cut_after({0x06, 0, 4, 0, 5}, 3);
       },
       true,
       [](const SubpictureImage& image, const UnitDecoderState&) {
         EXPECT_EQ(rows_of(image), (std::vector<std::string>{"1111", "3300"}));
       }},
      // The unit ends before the sequence with the stop command: nothing stops it.
      {"end of sequence with one byte",
       [] {
         return cut_after({0xFF, 0x01, 0x00}, 1);
       },
       true, never_stopped},
      {"end of sequence alone",
       [] {
         return cut_after({0xFF, 0x01, 0x00}, 0);
       },
       true, never_stopped},
      {"field offsets at the size",
       [] {
         SubpictureUnitBuilder u;
         u.area(0, 0, 4, 2).field_data_only({0x11}, {0xB0, 0, 0});
         std::vector<uint8_t> b = u.command({0x06, 0, 0, 0, 0}).build();
         set_be16(b, u.command_offset(1) + 1, static_cast<uint16_t>(b.size()));
         set_be16(b, u.command_offset(1) + 3, static_cast<uint16_t>(b.size()));
         return b;
       },
       true, blank},
      {"field offsets 0xFFFF",
       [] {
         return SubpictureUnitBuilder()
             .area(0, 0, 4, 2)
             .field_data_only({0x11}, {})
             .command({0x06, 0xFF, 0xFF, 0xFF, 0xFF})
             .build();
       },
       true, blank},
      // Offsets below 4 wrap past the data.
      {"field offsets 0",
       [] {
         return SubpictureUnitBuilder()
             .area(0, 0, 4, 2)
             .field_data_only({0x11}, {})
             .command({0x06, 0, 0, 0, 0})
             .build();
       },
       true, blank},
      // The top field runs past the data into zeros; the bottom field is fine.
      {"top field past the data",
       [] {
         return SubpictureUnitBuilder()
             .area(0, 0, 4, 2)
             .field_data_only({0x11}, {})
             .command({0x06, 0xF0, 0x00, 0x00, 0x04})
             .build();
       },
       true,
       [](const SubpictureImage& image, const UnitDecoderState&) {
         EXPECT_EQ(rows_of(image), (std::vector<std::string>{"0000", "1111"}));
       }},
      // The bottom field starts at 0xFFFE (offset 2 less 4) below a control offset of 0xFFFF:
      // no row is read from wrapped positions, the unit has no control sequence to show.
      {"bottom field offset wrapping",
       [] {
         std::vector<uint8_t> b = SubpictureUnitBuilder()
                                      .area(0, 0, 4, 8)
                                      .field_data_only({0x11}, {})
                                      .command({0x06, 0x00, 0x04, 0x00, 0x02})
                                      .build();
         set_be16(b, 2, 0xFFFF);
         return b;
       },
       false, any},
      // Padding after the bottom field: the rows end before its offset reaches the controls.
      {"bottom field never reaches the controls",
       [] {
         std::vector<uint8_t> bottom = {0x00, 0x01};
         bottom.resize(2000, 0x55);
         return SubpictureUnitBuilder().area(0, 0, 4, 2).fields({0x11}, bottom).build();
       },
       true,
       [](const SubpictureImage& image, const UnitDecoderState&) {
         EXPECT_EQ(rows_of(image), (std::vector<std::string>{"1111", "1111"}));
       }},
      // No 0x06: the offsets the previous unit left (far past this unit's data).
      {"no field offsets",
       [] {
         return SubpictureUnitBuilder().area(0, 0, 4, 2).field_data_only({0x11}, {0xB0, 0, 0}).build();
       },
       true,
       [](const SubpictureImage& image, const UnitDecoderState& state) {
         EXPECT_EQ(rows_of(image), (std::vector<std::string>{"0000", "0000"}));
       }},
      {"right left of left", [] { return two_by_four_unit().area(8, 0, 4, 2).build(); }, false, any},
      {"bottom above top", [] { return two_by_four_unit().area(0, 8, 4, 2).build(); }, false, any},
      {"one row high", [] { return two_by_four_unit().area(0, 0, 4, 1).build(); }, true,
       [](const SubpictureImage& image, const UnitDecoderState&) {
         EXPECT_EQ(rows_of(image), (std::vector<std::string>{"1111"}));
       }},
      {"empty area", [] { return two_by_four_unit().area(3, 3, 3, 3).build(); }, true, area_is(0, 0)},
      // 0x05 00 0F FF 00 0F FF: the largest area the 12-bit fields allow, from tiny data.
      {"4096 x 4096",
       [] {
         return two_by_four_unit().command({0x05, 0, 0x0F, 0xFF, 0, 0x0F, 0xFF}).build();
       },
       true, area_is(4096, 4096)},
      // A run much longer than the row on every row.
      {"runs longer than the row",
       [] {
         return SubpictureUnitBuilder().area(0, 0, 3, 2).fields({0x03, 0xFF}, {0x03, 0xFD}).build();
       },
       true,
       [](const SubpictureImage& image, const UnitDecoderState&) {
         EXPECT_EQ(rows_of(image), (std::vector<std::string>{"333", "111"}));
       }},
      // The bottom field's codes end mid-row: its reader runs on into the control sequence
      // (00 00, an end of line) and the rest of the row is 0.
      {"data ending mid-field",
       [] {
         return SubpictureUnitBuilder().area(0, 0, 8, 2).fields({0x11, 0x11}, {0xFF}).build();
       },
       true,
       [](const SubpictureImage& image, const UnitDecoderState&) {
         EXPECT_EQ(rows_of(image), (std::vector<std::string>{"11111111", "33333300"}));
       }},
  };
  return cases;
}

TEST(UnitDecoder, HostileUnits) {
  for (const HostileCase& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    // What a previous unit left: a 2 x 1 picture of value 2.
    UnitDecoderState state;
    state.color_nibbles = 0x1111;
    state.contrast_nibbles = 0x2222;
    state.field_offsets = {0x100, 0x200};
    SubpictureImage image;
    image.left = 0;
    image.top = 0;
    image.right = 2;
    image.bottom = 1;
    image.pixels = {2, 2};
    image.colors = {0x21, 0x21, 0x21, 0x21};
    image.duration_ms = 77;

    const std::vector<uint8_t> unit = c.make();
    const bool decoded = decode(unit, state, image);
    EXPECT_EQ(decoded, c.decodes);
    if (!decoded) {
      EXPECT_EQ(image.right, 2);
      EXPECT_EQ(image.bottom, 1);
      EXPECT_EQ(image.pixels, (std::vector<uint8_t>{2, 2}));
      EXPECT_EQ(image.colors, (std::array<uint8_t, 4>{0x21, 0x21, 0x21, 0x21}));
      EXPECT_EQ(state.color_nibbles, 0x1111);
      continue;
    }
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(), [](uint8_t p) { return p <= 3; }));
    c.check(image, state);
  }
}

TEST(UnitDecoder, AUnitWithoutAControlSequenceSaysWhy) {
  std::vector<uint8_t> unit = two_by_four_unit().build();
  set_be16(unit, 2, 0xFFFF);
  UnitDecoderState state;
  SubpictureImage image;
  const Status decoded = decode_unit(ByteView(unit.data(), unit.size()), state, image);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().offset, 2);
  EXPECT_EQ(decoded.error().what, "the control sequence offset 65535 leaves no control sequence in the unit's " +
                                      std::to_string(unit.size()) + " bytes");
}

// A unit of the 2 x 4 picture whose control sequences are given one by one, each ended by
// 0xFF. `next` is a sequence number (its offset is filled in), or kSelf / an offset of its own.
struct Sequence {
  uint16_t delay;
  int next;
  std::vector<uint8_t> commands;
};
constexpr int kSelf = -1;
constexpr int kFollowing = -2;
constexpr int kOffset = 0x10000;  // next = kOffset + a unit offset, taken as it is

std::vector<uint8_t> chain_unit(const std::vector<Sequence>& sequences) {
  // Area 0,0 - 4,2; colours and contrasts of two_by_four_unit; top field 11, bottom B0 00 00.
  std::vector<uint8_t> unit = {0, 0, 0, 0, 0x11, 0xB0, 0x00, 0x00};
  const std::vector<uint8_t> picture = {0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x03, 0x32,
                                        0x10, 0x04, 0xFF, 0xF0, 0x06, 0x00, 0x04, 0x00, 0x05};
  std::vector<size_t> offsets;
  size_t at = unit.size();
  for (size_t i = 0; i < sequences.size(); ++i) {
    offsets.push_back(at);
    at += kSequenceHeadSize + (i == 0 ? picture.size() : 0) + sequences[i].commands.size() + 1;
  }
  for (size_t i = 0; i < sequences.size(); ++i) {
    const Sequence& s = sequences[i];
    const size_t next = s.next == kSelf        ? offsets[i]
                        : s.next == kFollowing ? (i + 1 < offsets.size() ? offsets[i + 1] : offsets[i])
                        : s.next >= kOffset    ? static_cast<size_t>(s.next - kOffset)
                                               : offsets[static_cast<size_t>(s.next)];
    unit.insert(unit.end(), {static_cast<uint8_t>(s.delay >> 8), static_cast<uint8_t>(s.delay),
                             static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)});
    if (i == 0) unit.insert(unit.end(), picture.begin(), picture.end());
    unit.insert(unit.end(), s.commands.begin(), s.commands.end());
    unit.push_back(0xFF);
  }
  set_be16(unit, 0, static_cast<uint16_t>(unit.size()));
  set_be16(unit, 2, static_cast<uint16_t>(offsets.empty() ? unit.size() : offsets[0]));
  return unit;
}

struct ChainCase {
  const char* name;
  std::vector<Sequence> sequences;
  int32_t start_delay_ms;
  int32_t duration_ms;
  bool forced;
};

// How long units are shown, as a player follows their control sequences. Delays count
// 1024/90 ms: 44 are 500 ms, 100 are 1137 ms, 0xFFFF are 745642 ms.
TEST(UnitDecoder, ControlSequenceChains) {
  std::vector<Sequence> endless;
  for (int i = 0; i < 2000; ++i) endless.push_back({static_cast<uint16_t>(i), kFollowing, {}});
  endless.front().commands = {0x01};
  endless.back().next = kSelf;

  const ChainCase cases[] = {
      {"start, then stop", {{0, kFollowing, {0x01}}, {100, kSelf, {0x02}}}, 0, 1137, false},
      {"forced start, then stop", {{0, kFollowing, {0x00}}, {100, kSelf, {0x02}}}, 0, 1137, true},
      {"start delay", {{44, kFollowing, {0x01}}, {200, kSelf, {0x02}}}, 500, 2275, false},
      // The sequence that holds the start decides, wherever it is in the chain.
      {"start in the second sequence",
       {{0, kFollowing, {}}, {44, kFollowing, {0x00}}, {100, kSelf, {0x02}}},
       500,
       1137,
       true},
      // Without a start command the first sequence starts the display.
      {"no start command", {{10, kFollowing, {}}, {100, kSelf, {0x02}}}, 113, 1137, false},
      // Sequences are followed by their offsets, not by where they lie: the middle one is
      // skipped, and its stop with it.
      {"offset jumps a sequence", {{0, 2, {0x01}}, {50, kFollowing, {0x02}}, {100, kSelf, {0x02}}}, 0, 1137, false},
      {"no stop", {{0, kSelf, {0x01}}}, 0, kShownToTheEnd, false},
      // The first sequence points at itself: the stop after it is never reached.
      {"first sequence points at itself", {{0, kSelf, {0x01}}, {100, kSelf, {0x02}}}, 0, kShownToTheEnd, false},
      {"offset pointing back", {{0, kFollowing, {0x01}}, {100, 0, {}}}, 0, kShownToTheEnd, false},
      {"offset past the unit", {{0, kOffset + 0xFFF0, {0x01}}}, 0, kShownToTheEnd, false},
      {"chain that never stops", endless, 0, kShownToTheEnd, false},
      {"largest delays", {{0xFFFF, kFollowing, {0x01}}, {0xFFFF, kSelf, {0x02}}}, 745642, 745642, false},
      // A stop met before any start ends the unit at once.
      {"stop before start", {{0, kFollowing, {0x02, 0x01}}, {100, kSelf, {0x02}}}, 0, 0, false},
      {"stop before the start delay", {{44, kFollowing, {0x01}}, {10, kSelf, {0x02}}}, 500, 113, false},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitDecoderState state;
    SubpictureImage image;
    image.duration_ms = 77;
    ASSERT_TRUE(decode(chain_unit(c.sequences), state, image));
    EXPECT_EQ(image.start_delay_ms, c.start_delay_ms);
    EXPECT_EQ(image.duration_ms, c.duration_ms);
    EXPECT_EQ(image.forced, c.forced);
    EXPECT_EQ(rows_of(image), (std::vector<std::string>{"1111", "3300"}));
  }
}

TEST(UnitDecoder, CommandsAfterTheStopDoNotApply) {
  UnitDecoderState state;
  SubpictureImage image;
  // A colour change in the sequence after the start applies; one after the stop does not.
  ASSERT_TRUE(decode(
      chain_unit(
          {{0, kFollowing, {0x01}}, {50, kFollowing, {0x03, 0x11, 0x11}}, {100, kSelf, {0x02, 0x03, 0x22, 0x22}}}),
      state, image));
  EXPECT_EQ(state.color_nibbles, 0x1111);
  EXPECT_EQ(image.duration_ms, 1137);
  // A next-offset into the sequence's own commands cuts them there: the colour command
  // behind the cut is not read as part of this sequence.
  const std::vector<uint8_t> cut = chain_unit({{0, kFollowing, {0x01}}});
  const size_t first = cut.size() - 1 - 1;  // the 01 before the final FF
  ASSERT_TRUE(decode(chain_unit({{0, kOffset + static_cast<int>(first) + 1, {0x01, 0x03, 0x44, 0x44}}}), state, image));
  EXPECT_NE(state.color_nibbles, 0x4444);
}

TEST(UnitDecoder, CommandParameterSizes) {
  const std::pair<uint8_t, uint8_t> sizes[] = {{0x00, 0}, {0x01, 0}, {0x02, 0}, {0x03, 2}, {0x04, 2},
                                               {0x05, 6}, {0x06, 4}, {0x07, 0}, {0xFE, 0}, {0xFF, 0}};
  for (const auto& [command, bytes] : sizes) EXPECT_EQ(command_parameter_bytes(command), bytes) << int{command};
}

// A unit that nothing stops stays until the next unit of its substream starts; the last one
// to the end of the source. A stopped unit keeps its own end.
TEST(UnitDecoder, UnstoppedUnitsLastUntilTheNextUnit) {
  const std::vector<uint8_t> unstopped = chain_unit({{0, kSelf, {0x01}}});
  const std::vector<uint8_t> stopped = chain_unit({{0, kFollowing, {0x01}}, {100, kSelf, {0x02}}});
  std::vector<testing::Pack> packs;
  for (const std::vector<uint8_t>* unit : {&unstopped, &stopped, &unstopped}) {
    const std::vector<testing::Pack> more = testing::unit_packs(*unit, 0x20, 0);
    packs.insert(packs.end(), more.begin(), more.end());
  }
  DvdTitleSource source(0, nullptr);
  for (const std::string& path :
       testing::write_vob_set(testing::temp_dir() + "/VTS_01_", testing::join_packs(packs), {})) {
    ASSERT_TRUE(source.add_file(path));
  }
  source.entries[0] = {{0, 1000}, {2048, 4000}, {4096, 9000}};
  const int32_t durations[] = {3000, 1137, kShownToTheEnd};
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(source.decode(n));
    EXPECT_EQ(source.image.duration_ms, durations[n]) << n;
  }
}

}  // namespace
}  // namespace norvix
