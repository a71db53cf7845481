// The title's files as one stream for libavformat, and the cells its clock marks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/cell_timeline.h"
#include "media/title_reader.h"
#include "tests/support/temp_dir.h"

namespace norvix::media {
namespace {
constexpr size_t kPack = 2048;

// A pack whose header carries `scr` (MPEG-2 layout: marker bits set), the rest `fill`.
std::vector<uint8_t> pack(uint64_t scr, uint8_t fill) {
  std::vector<uint8_t> bytes(kPack, fill);
  bytes[0] = 0x00;
  bytes[1] = 0x00;
  bytes[2] = 0x01;
  bytes[3] = 0xBA;
  bytes[4] = static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03));
  bytes[5] = static_cast<uint8_t>(scr >> 20);
  bytes[6] = static_cast<uint8_t>(0x04 | ((scr >> 12) & 0xF8) | ((scr >> 13) & 0x03));
  bytes[7] = static_cast<uint8_t>(scr >> 5);
  bytes[8] = static_cast<uint8_t>(0x04 | ((scr << 3) & 0xF8));
  return bytes;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(TitleReader, OneStreamOverTheFilesWithTheCellsOfItsClock) {
  const std::string dir = testing::temp_dir();
  // Cell 0: clocks 0, 1000, 0x1FFFFFFFF (the highest 33-bit value); cell 1 starts at pack 3
  // (clock back to 500), which opens the second file; cell 2 at pack 5 (clock 0 again).
  const std::vector<uint8_t> first = join({pack(0, 1), pack(1000, 2), pack(0x1FFFFFFFFull, 3)});
  const std::vector<uint8_t> second = join({pack(500, 4), pack(600, 5), pack(0, 6), pack(100, 7)});
  testing::write_file(dir + "/VTS_01_1.VOB", first);
  testing::write_file(dir + "/VTS_01_2.VOB", second);
  TitleReader reader;
  ASSERT_TRUE(reader.open({dir + "/VTS_01_1.VOB", dir + "/VTS_01_2.VOB"}).ok());
  ASSERT_EQ(reader.size(), static_cast<int64_t>(first.size() + second.size()));

  // Reads of odd sizes, across the file boundary, give the bytes in order. Reads of 3075
  // bytes end 6 bytes into the header of pack 3, the first of cell 1: its clock is read all
  // the same.
  std::vector<uint8_t> all;
  std::vector<uint8_t> buffer(3075);
  for (int got; (got = reader.read(buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  EXPECT_EQ(all, join({first, second}));
  EXPECT_FALSE(reader.failure());

  // Reading again after a seek back counts no cell twice.
  ASSERT_TRUE(reader.seek(0));
  buffer.resize(4 * kPack);
  ASSERT_EQ(reader.read(buffer.data(), static_cast<int>(buffer.size())), static_cast<int>(buffer.size()));
  struct Case {
    int64_t position;
    int cell;
  } cases[] = {{0, 0}, {2 * kPack + 100, 0}, {3 * kPack, 1}, {4 * kPack + 5, 1}, {5 * kPack, 2}, {6 * kPack + 2047, 2}};
  for (const Case& c : cases) EXPECT_EQ(reader.cell_at(c.position), c.cell) << "position " << c.position;
}

TEST(TitleReader, SpansOfTheFilesInTheOrderGivenWithASpanACell) {
  const std::string dir = testing::temp_dir();
  // Packs 0..2 in the first file, 3..5 in the second; a chain that plays packs 4..5 (across
  // nothing), then 1..3 (across the files' boundary), then 0: backwards in the files.
  testing::write_file(dir + "/VTS_01_1.VOB", join({pack(0, 0), pack(10, 1), pack(20, 2)}));
  testing::write_file(dir + "/VTS_01_2.VOB", join({pack(30, 3), pack(0, 4), pack(10, 5)}));
  const std::vector<std::string> files = {dir + "/VTS_01_1.VOB", dir + "/VTS_01_2.VOB"};
  TitleReader reader;
  ASSERT_TRUE(reader.open(files, {{4 * kPack, 6 * kPack}, {1 * kPack, 4 * kPack}, {0, kPack}}).ok());
  ASSERT_EQ(reader.size(), static_cast<int64_t>(6 * kPack));
  // Reads of odd sizes run over the spans' ends: each pack's fill says which one came.
  std::vector<uint8_t> fills;
  std::vector<uint8_t> buffer(kPack / 2 + 3);
  std::vector<uint8_t> all;
  for (int got; (got = reader.read(buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  ASSERT_EQ(all.size(), 6 * kPack);
  for (size_t p = 0; p < 6; ++p) fills.push_back(all[p * kPack + kPack - 1]);
  EXPECT_EQ(fills, (std::vector<uint8_t>{4, 5, 1, 2, 3, 0}));
  struct Case {
    int64_t position;
    int cell;
  } cases[] = {{0, 0}, {2 * kPack - 1, 0}, {2 * kPack, 1}, {5 * kPack - 1, 1}, {5 * kPack, 2}, {6 * kPack - 1, 2}};
  for (const Case& c : cases) EXPECT_EQ(reader.cell_at(c.position), c.cell) << "position " << c.position;
  // A seek back into a span reads from where that span lies in the files.
  ASSERT_TRUE(reader.seek(3 * kPack + 10));
  ASSERT_EQ(reader.read(buffer.data(), 1), 1);
  EXPECT_EQ(buffer[0], 2);

  // Spans outside the files, or empty, are refused before anything is read.
  for (const ByteSpan bad : {ByteSpan{-1, 10}, ByteSpan{10, 10}, ByteSpan{0, 6 * kPack + 1}}) {
    TitleReader refused;
    EXPECT_FALSE(refused.open(files, {bad}).ok()) << bad.first << ".." << bad.end;
  }
  TitleReader none;
  EXPECT_EQ(none.open(files, {}).error().what, "the title has no cells");
}

TEST(TitleReader, MissingEmptyAndShrunkFilesSayWhich) {
  const std::string dir = testing::temp_dir();
  testing::write_file(dir + "/empty.VOB", {});
  TitleReader missing;
  EXPECT_EQ(missing.open({dir + "/none.VOB"}).error().message(), dir + "/none.VOB: no such file");
  TitleReader empty;
  EXPECT_EQ(empty.open({dir + "/empty.VOB"}).error().message(), dir + "/empty.VOB: the file is empty");

  testing::write_file(dir + "/a.VOB", pack(0, 9));
  TitleReader shrunk;
  ASSERT_TRUE(shrunk.open({dir + "/a.VOB"}).ok());
  testing::write_file(dir + "/a.VOB", std::vector<uint8_t>(100, 0));
  std::vector<uint8_t> buffer(kPack);
  EXPECT_EQ(shrunk.read(buffer.data(), static_cast<int>(buffer.size())), -1);
  ASSERT_TRUE(shrunk.failure());
  EXPECT_EQ(shrunk.failure()->message(), dir + "/a.VOB: at byte 100: the file ends early (it shrank while being read)");
}

TEST(CellTimeline, EachCellFollowsItsFirstStampedPicture) {
  // PAL: frame i at i * 3600 ticks. Cell 0 starts at pts 48600; cell 1 restarts its clock at
  // 48600 and begins at frame 150; cell 2's first picture carries no stamp, its second does.
  CellTimeline timeline(25, 1);
  timeline.on_picture(0, 0, 48600);
  timeline.on_picture(0, 1, 52200);
  timeline.on_picture(1, 150, 48600);
  timeline.on_picture(2, 200, std::nullopt);
  timeline.on_picture(2, 201, 90000);
  EXPECT_EQ(timeline.place(0, 48600), 0);
  EXPECT_EQ(timeline.place(0, 47520), -1080);  // audio before the first picture
  EXPECT_EQ(timeline.place(1, 48600 + 1800), 150 * 3600 + 1800);
  EXPECT_EQ(timeline.place(2, 90000), 201 * 3600);
  EXPECT_FALSE(timeline.placed(3));
  timeline.place_after_end(3, 7000, 250);
  EXPECT_EQ(timeline.place(3, 7000 + 10), 250 * 3600 + 10);
  // NTSC: 3003 ticks a frame, exactly; 24000/1001 rounds 3753.75 per frame to the tick.
  EXPECT_EQ(CellTimeline(30000, 1001).frame_ticks(7), 7 * 3003);
  EXPECT_EQ(CellTimeline(24000, 1001).frame_ticks(3), 11261);
  EXPECT_EQ(CellTimeline(24000, 1001).frame_ticks(4), 15015);
}

}  // namespace
}  // namespace norvix::media
