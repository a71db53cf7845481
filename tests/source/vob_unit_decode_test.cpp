// Decoding units from VOB data: the pack checks, gathering a unit over its packs (across
// files, past packs of other streams) and reusing the decoded picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "source/common/unit_decoder.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::make_padding_pack;
using testing::make_subpicture_pack;
using testing::make_video_pack;
using testing::Pack;
using testing::SequenceHeader;
using testing::SubpictureUnitBuilder;
using testing::two_by_four_unit;
using testing::unit_packs;

constexpr int kWidth = 200;
constexpr int kHeight = 60;
constexpr int64_t kPackBytes = 2048;

// Pixel (x, y) of the large unit.
uint8_t pattern(int x, int y) { return static_cast<uint8_t>((x + 3 * y) % 4); }

// A 200 x 60 unit of one-pixel runs (nibble 4 + value): 100 bytes a row, about 6 kB, so it
// needs three packs.
std::vector<uint8_t> large_unit() {
  std::vector<uint8_t> fields[2];
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; x += 2) {
      fields[y % 2].push_back(static_cast<uint8_t>(((4 | pattern(x, y)) << 4) | 4 | pattern(x + 1, y)));
    }
  }
  return SubpictureUnitBuilder()
      .area(16, 400, 16 + kWidth, 400 + kHeight)
      .colors(0x4321)
      .contrast(0xF870)
      .fields(fields[0], fields[1])
      .stop_delay(300)
      .build();
}

void expect_large_picture(const SubpictureImage& image) {
  ASSERT_EQ(image.width(), kWidth);
  ASSERT_EQ(image.height(), kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(image.pixels[static_cast<size_t>(y * kWidth + x)], pattern(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(image.left, 16);
  EXPECT_EQ(image.top, 400);
  EXPECT_EQ(image.duration_ms, 3413);
  EXPECT_EQ(image.colors, (std::array<uint8_t, 4>{0x01, 0x72, 0x83, 0xF4}));
}

Pack video_pack() { return make_video_pack(0, 3600, SequenceHeader{}); }

class VobUnits : public ::testing::Test {
 protected:
  // Writes the packs (cut into files at the given byte offsets) and makes a source over them.
  void open(const std::vector<Pack>& packs, const std::vector<size_t>& cuts = {}) {
    const std::string dir = testing::temp_dir();
    std::vector<std::string> paths = testing::write_vob_set(dir + "/VTS_01_", testing::join_packs(packs), cuts);
    for (const std::string& path : paths) ASSERT_TRUE(source_.add_file(path));
  }
  void add_entry(int substream, int64_t pack, int64_t start_ms = 0) {
    source_.entries[static_cast<size_t>(substream)].push_back({pack * kPackBytes, start_ms});
  }
  DvdTitleSource source_{0, nullptr};
};

// Unit packs of substream 0x20 with packs of other streams between them: a video pack, a
// continuation pack of substream 0x21, a padding pack.
std::vector<Pack> interleaved_large_unit() {
  std::vector<Pack> unit = unit_packs(large_unit(), 0x20, 90000);
  EXPECT_EQ(unit.size(), 3u);
  return {unit[0],
          video_pack(),
          make_subpicture_pack(0, 0x21, std::nullopt, std::vector<uint8_t>(100, 0x11)),
          make_padding_pack(0),
          unit[1],
          make_padding_pack(0),
          unit[2]};
}

TEST_F(VobUnits, GathersAUnitPastPacksOfOtherStreams) {
  open(interleaved_large_unit());
  add_entry(0, 0);
  ASSERT_TRUE(source_.decode(0));
  EXPECT_EQ(source_.image.decoded_entry, 0);
  expect_large_picture(source_.image);
}

TEST(VobUnitContinuation, ContinuationPacketsAreReadByTheirHeaderDataLength) {
  // Multiplexers differ in what they put into the PES header of a unit's later packets: the
  // substream id stands after however much header data the length field announces.
  struct Case {
    const char* what;
    std::vector<uint8_t> continuation_header;
  };
  const Case cases[] = {
      {"no header data (spumux)", {}},
      {"one stuffing byte (ffmpeg)", {0xFF}},
      {"several stuffing bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"a stuffing byte that looks like a substream id", {0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Pack> packs = unit_packs(large_unit(), 0x20, 90000, 0, c.continuation_header);
    ASSERT_EQ(packs.size(), 3u);
    packs.insert(packs.begin() + 1, video_pack());
    DvdTitleSource source(0, nullptr);
    for (const std::string& path :
         testing::write_vob_set(testing::temp_dir() + "/VTS_01_", testing::join_packs(packs))) {
      ASSERT_TRUE(source.add_file(path));
    }
    source.entries[0].push_back({0, 1000});
    ASSERT_TRUE(source.decode(0));
    expect_large_picture(source.image);
  }
}

// A packet of the unit's substream whose PES length is 0 (some writers close a unit so, a
// damaged pack reads so): it carries no byte, and the unit goes on in the packets after it.
TEST(VobUnitContinuation, PacketsOfNoBytesAddNothing) {
  auto empty_packet = [](std::optional<uint64_t> pts) {
    Pack pack = make_subpicture_pack(0, 0x20, pts, {});
    pack[testing::kPackHeaderSize + 4] = 0;
    pack[testing::kPackHeaderSize + 5] = 0;
    return pack;
  };
  const std::vector<Pack> unit = unit_packs(large_unit(), 0x20, 90000);
  ASSERT_EQ(unit.size(), 3u);
  struct Case {
    const char* what;
    std::vector<Pack> packs;
  };
  const Case cases[] = {
      {"between the unit's packets", {unit[0], empty_packet(std::nullopt), unit[1], empty_packet(90000), unit[2]}},
      {"as the unit's first packet", {empty_packet(90000), unit[0], unit[1], unit[2]}},
      {"several in a row", {unit[0], empty_packet(std::nullopt), empty_packet(std::nullopt), unit[1], unit[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DvdTitleSource source(0, nullptr);
    for (const std::string& path :
         testing::write_vob_set(testing::temp_dir() + "/VTS_01_", testing::join_packs(c.packs))) {
      ASSERT_TRUE(source.add_file(path));
    }
    source.entries[0].push_back({0, 1000});
    const Result<std::vector<uint8_t>> bytes = source.read_unit(0);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, large_unit());
    ASSERT_TRUE(source.decode(0));
    expect_large_picture(source.image);
  }
}

TEST_F(VobUnits, ContinuationHeaderCutByTheEndOfTheStreamEndsTheUnit) {
  // The last pack holds only the start of a PES header: the unit's remaining bytes are 0,
  // exactly as when the stream ends before the continuation.
  std::vector<Pack> packs = unit_packs(large_unit(), 0x20, 90000);
  std::vector<uint8_t> bytes = testing::join_packs({packs[0]});
  bytes.insert(bytes.end(), packs[1].begin(), packs[1].begin() + 22);
  const std::string dir = testing::temp_dir();
  for (const std::string& path : testing::write_vob_set(dir + "/VTS_01_", bytes)) ASSERT_TRUE(source_.add_file(path));
  add_entry(0, 0);
  ASSERT_TRUE(source_.decode(0));
  std::vector<uint8_t> cut = large_unit();
  const size_t first_chunk = testing::pack_payload_capacity(testing::kTimeStampSize, true);
  std::fill(cut.begin() + static_cast<std::ptrdiff_t>(first_chunk), cut.end(), 0);
  SubpictureImage expected;
  UnitDecoderState state;
  ASSERT_TRUE(decode_unit(ByteView(cut.data(), cut.size()), state, expected));
  EXPECT_EQ(source_.image.pixels, expected.pixels);
}

TEST_F(VobUnits, FileBoundariesDoNotMatter) {
  // Cuts inside a pack head, inside the unit data and right on a pack boundary.
  open(interleaved_large_unit(), {10, 2048 + 7, 4 * 2048, 4 * 2048 + 1500});
  ASSERT_EQ(source_.files().size(), 5u);
  add_entry(0, 0);
  ASSERT_TRUE(source_.decode(0));
  expect_large_picture(source_.image);
}

TEST_F(VobUnits, MissingContinuationReadsAsZero) {
  // Only the first of the unit's three packs, then other streams up to the end: the control
  // sequences never come, so the area and commands of the previous unit stay, and the data
  // the stream lacks is 0.
  const std::vector<uint8_t> two_by_four = two_by_four_unit().build();
  const std::vector<uint8_t> large = large_unit();
  std::vector<Pack> packs = unit_packs(two_by_four, 0x20, 0);
  packs.push_back(unit_packs(large, 0x20, 90000)[0]);
  packs.push_back(video_pack());
  packs.push_back(make_padding_pack(0));
  open(packs);
  add_entry(0, 0);
  add_entry(0, 1);
  ASSERT_TRUE(source_.decode(0));
  ASSERT_TRUE(source_.decode(1));

  // The same as the unit cut after what its first pack holds.
  SubpictureImage expected;
  UnitDecoderState state;
  ASSERT_TRUE(decode_unit(ByteView(two_by_four.data(), two_by_four.size()), state, expected));
  const size_t first_chunk = testing::pack_payload_capacity(testing::kTimeStampSize, true);
  ASSERT_TRUE(decode_unit(ByteView(large.data(), first_chunk), state, expected));
  EXPECT_EQ(source_.image.right, 4);
  EXPECT_EQ(source_.image.bottom, 2);
  EXPECT_EQ(source_.image.pixels, expected.pixels);
  EXPECT_EQ(source_.image.colors, expected.colors);
}

TEST_F(VobUnits, EntriesThatAreNoUnitOfTheStreamFail) {
  const std::vector<uint8_t> unit = two_by_four_unit().build();
  std::vector<uint8_t> tiny = unit;
  tiny[0] = 0;
  tiny[1] = 3;  // unit size 3
  Pack no_start_code = unit_packs(unit, 0x20, 0)[0];
  no_start_code[3] = 0xBB;
  Pack audio = unit_packs(unit, 0x20, 0)[0];
  audio[17] = 0xC0;  // an MPEG audio packet
  Pack dts_prefix = unit_packs(unit, 0x20, 0)[0];
  dts_prefix[23] = static_cast<uint8_t>((dts_prefix[23] & 0x0F) | 0x30);
  const std::vector<Pack> packs = {
      unit_packs(unit, 0x20, 0)[0],                                         // 0: the good unit
      video_pack(),                                                         // 1
      unit_packs(unit, 0x21, 0)[0],                                         // 2: another substream
      make_subpicture_pack(0, 0x20, std::nullopt, unit),                    // 3: no header data
      unit_packs(unit, 0x80, 0)[0],                                         // 4: an AC-3 substream
      no_start_code,                                                        // 5
      audio,                                                                // 6
      dts_prefix,                                                           // 7: not the PTS-only prefix
      unit_packs(tiny, 0x20, 0)[0],                                         // 8: unit size below 4
      unit_packs(two_by_four_unit().area(9, 9, 1, 1).build(), 0x20, 0)[0],  // 9: inverted area
      make_padding_pack(0),                                                 // 10
  };
  open(packs);
  for (int64_t pack = 0; pack < static_cast<int64_t>(packs.size()); ++pack) add_entry(0, pack);
  source_.entries[0].push_back({1, 0});                                                // inside a pack
  source_.entries[0].push_back({static_cast<int64_t>(packs.size()) * kPackBytes, 0});  // past the end

  ASSERT_TRUE(source_.decode(0));
  const std::vector<uint8_t> pixels = source_.image.pixels;
  for (int n = 1; n < static_cast<int>(source_.entries[0].size()); ++n) {
    SCOPED_TRACE(n);
    const Status decoded = source_.decode(n);
    ASSERT_FALSE(decoded.ok());
    EXPECT_FALSE(decoded.error().what.empty()) << "the failure says why";
    EXPECT_EQ(source_.image.decoded_entry, 0);
    EXPECT_EQ(source_.image.right, 4);
    EXPECT_EQ(source_.image.pixels, pixels);
  }
  EXPECT_FALSE(source_.decode(-1));
  const Status beyond = source_.decode(static_cast<int>(source_.entries[0].size()));
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().what, "no entry " + std::to_string(source_.entries[0].size()) + " in substream 0 (it has " +
                                     std::to_string(source_.entries[0].size()) + ")");
  EXPECT_EQ(source_.image.decoded_entry, 0);
}

TEST_F(VobUnits, DecodedPictureIsReusedUntilTheStreamChanges) {
  std::vector<Pack> packs = unit_packs(two_by_four_unit().build(), 0x20, 0);
  std::vector<Pack> other = unit_packs(large_unit(), 0x23, 0);
  packs.insert(packs.end(), other.begin(), other.end());
  open(packs);
  add_entry(0, 0);
  add_entry(3, 1);

  ASSERT_TRUE(source_.decode(0));
  EXPECT_EQ(source_.image.width(), 4);
  // The second request reads nothing: the stream stays where it was put.
  ASSERT_EQ(source_.seek(0, 0), 0);
  ASSERT_TRUE(source_.decode(0));
  EXPECT_EQ(source_.position(), 0);

  // Entry 0 of substream 3 is another unit although the entry number is the same.
  source_.select_substream(3);
  ASSERT_TRUE(source_.decode(0));
  EXPECT_NE(source_.position(), 0);
  expect_large_picture(source_.image);
  // Stream 0's entry, once more: decoded again.
  source_.select_substream(0);
  ASSERT_TRUE(source_.decode(0));
  EXPECT_EQ(source_.image.width(), 4);
}

}  // namespace
}  // namespace norvix
