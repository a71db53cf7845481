/*
 * Checks encode_unit by passing its bytes to decode_unit and comparing the picture that comes back
 * with the one that went in. picture_of turns a table row into an image with repeatable pixels;
 * the encoder then yields the unit's bytes or an error. The round trip compares times exactly, so
 * its rows hold times already on a tick; times between ticks, a picture of no size and refused
 * pictures have tests of their own.
 */
#include "source/common/unit_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "source/common/subpicture_source.h"
#include "source/common/unit_decoder.h"

namespace norvix {
namespace {

struct PictureCase {
  const char* name;
  // The right and bottom edges are exclusive: left 4000 and width 96 give right 4096.
  int32_t left, top, width, height;
  // How the pixels are made: 0 noise, 1 long runs of one value, 2 stripes of 1..300 pixels.
  int pattern;
  // Indexed by pixel value, contrast in the high nibble and palette index in the low: 0x31 in the
  // last place gives value 3 contrast 3 and index 1.
  std::array<uint8_t, 4> colors;
  int32_t start_delay_ms;
  int32_t duration_ms;
  bool forced;
};

SubpictureImage picture_of(const PictureCase& c) {
  SubpictureImage image;
  image.left = c.left;
  image.top = c.top;
  image.right = c.left + c.width;
  image.bottom = c.top + c.height;
  image.colors = c.colors;
  image.start_delay_ms = c.start_delay_ms;
  image.duration_ms = c.duration_ms;
  image.forced = c.forced;
  // Seeded from the size alone, so a case has the same pixels on each run.
  std::mt19937 random(static_cast<uint32_t>(c.width * 7919 + c.height));
  image.pixels.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
  size_t run = 0;
  uint8_t value = 0;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    if (c.pattern == 0) {
      value = static_cast<uint8_t>(random() & 3);
    } else if (run == 0) {
      // Runs ignore row ends: one of 300 pixels in a 96-wide picture reaches into at least four
      // rows.
      run = c.pattern == 1 ? 1 + random() % 2000 : 1 + random() % 300;
      value = static_cast<uint8_t>(random() & 3);
    }
    // Noise leaves run at 0, and the unsigned counter would wrap below it.
    if (run > 0) --run;
    image.pixels[i] = value;
  }
  return image;
}

// Times the decoder makes from a tick: what a unit from a disc holds.
int32_t tick_time(uint32_t ticks) { return static_cast<int32_t>(ticks * kDelayUnitMs); }

// The first row is also the base picture of the rounding test.
const PictureCase kCases[] = {
    {"one pixel", 0, 0, 1, 1, 0, {0x00, 0xF1, 0xF2, 0xF3}, 0, tick_time(90), false},
    {"odd rows, noise", 100, 400, 37, 11, 0, {0x10, 0x81, 0xF2, 0x03}, 0, tick_time(123), false},
    {"a line of subtitle", 120, 480, 480, 36, 2, {0x00, 0xF7, 0xF2, 0x31}, 0, tick_time(200), true},
    {"runs past 255 pixels", 0, 0, 720, 20, 1, {0x00, 0xF1, 0xF2, 0xF3}, tick_time(44), tick_time(300), false},
    {"at the area's far corner", 4000, 4000, 96, 96, 2, {0x0A, 0xFB, 0xFC, 0xFD}, 0, tick_time(1), false},
    {"shown to the end", 10, 10, 64, 2, 1, {0x00, 0xF1, 0xF2, 0xF3}, 0, kShownToTheEnd, true},
    {"a start delay and the longest stop",
     8,
     8,
     8,
     8,
     0,
     {0x00, 0xF1, 0xF2, 0xF3},
     tick_time(1000),
     tick_time(0xFFFF),
     false},
};

TEST(UnitEncoder, PicturesDecodeBackToThemselves) {
  for (const PictureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const SubpictureImage image = picture_of(c);
    Result<std::vector<uint8_t>> unit = encode_unit(image);
    ASSERT_TRUE(unit) << unit.error().message();
    ASSERT_EQ(ByteView(unit->data(), unit->size()).be16(0), unit->size()) << "the size field";
    // From any earlier state: the unit sets everything it needs itself.
    UnitDecoderState state;
    state.color_nibbles = 0xABCD;
    state.field_offsets = {999, 777};
    SubpictureImage back;
    ASSERT_TRUE(decode_unit(ByteView(unit->data(), unit->size()), state, back));
    EXPECT_EQ(back.left, image.left);
    EXPECT_EQ(back.top, image.top);
    EXPECT_EQ(back.right, image.right);
    EXPECT_EQ(back.bottom, image.bottom);
    EXPECT_EQ(back.colors, image.colors);
    EXPECT_EQ(back.start_delay_ms, image.start_delay_ms);
    EXPECT_EQ(back.duration_ms, image.duration_ms);
    EXPECT_EQ(back.forced, image.forced);
    EXPECT_TRUE(back.pixels == image.pixels) << "pixels differ";
  }
}

TEST(UnitEncoder, AnyTimeBecomesTheFirstTickAtOrAfterIt) {
  SubpictureImage image = picture_of(kCases[0]);
  // 300 ticks last 3413 ms, so one is a little over 11 ms: 11 fits in the first tick, 12 needs the
  // second.
  for (int32_t ms : {1, 11, 12, 500, 1399, 2999, 65000}) {
    image.duration_ms = ms;
    Result<std::vector<uint8_t>> unit = encode_unit(image);
    ASSERT_TRUE(unit);
    UnitDecoderState state;
    SubpictureImage back;
    ASSERT_TRUE(decode_unit(ByteView(unit->data(), unit->size()), state, back));
    EXPECT_GE(back.duration_ms, ms);
    EXPECT_LT(back.duration_ms, ms + 12) << "one tick at most";
  }
}

TEST(UnitEncoder, AnEmptyPictureShowsNothing) {
  SubpictureImage image;
  image.left = image.right = 30;
  image.top = image.bottom = 40;
  // Full contrast for all four values, so the zeros checked below cannot come from the input.
  image.colors = {0xF1, 0xF2, 0xF3, 0xF4};
  image.duration_ms = tick_time(10);
  Result<std::vector<uint8_t>> unit = encode_unit(image);
  ASSERT_TRUE(unit);
  UnitDecoderState state;
  SubpictureImage back;
  ASSERT_TRUE(decode_unit(ByteView(unit->data(), unit->size()), state, back));
  for (uint8_t c : back.colors) EXPECT_EQ(c >> 4, 0) << "no contrast";
}

TEST(UnitEncoder, RefusesWhatAUnitCannotHold) {
  struct Refusal {
    const char* name;
    PictureCase picture;
    const char* says;
  };
  // The far edge 4090 + 10 = 4100 passes 4096. The noise has 720 * 576 = 414720 random two-bit
  // pixels, about 103680 bytes that runs cannot shorten to 65535.
  const Refusal refusals[] = {
      {"beyond the 12-bit area",
       {"", 4090, 0, 10, 2, 1, {}, 0, 100, false},
       "outside what a subpicture unit's area holds"},
      {"left of the frame", {"", -1, 0, 10, 2, 1, {}, 0, 100, false}, "outside what a subpicture unit's area holds"},
      {"noise of a whole frame", {"", 0, 0, 720, 576, 0, {}, 0, 100, false}, "more than its 65535"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    Result<std::vector<uint8_t>> unit = encode_unit(picture_of(r.picture));
    ASSERT_FALSE(unit);
    // A substring match, so the message may say more around the expected words.
    EXPECT_NE(unit.error().what.find(r.says), std::string::npos) << unit.error().what;
  }
}

}  // namespace
}  // namespace norvix
