#include "source/gif/byte_stream.h"

#include <gtest/gtest.h>

#include "tests/support/gif_fixtures.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::MemoryBitReader;
using testing::MemoryBitWriter;

TEST(BitPacking, ThreeBitValuesLeastSignificantBitFirst) {
  // 4 = 100, 5 = 101, 6 = 110: bits 0-2 of 0xAC are 100, bits 3-5 are 101, and the 6 takes
  // bits 6-7 of 0xAC (10) and bit 0 of 0x01 (1).
  MemoryBitReader reader({0xAC, 0x01});
  EXPECT_EQ(reader.read_bits(3), 4);
  EXPECT_EQ(reader.read_bits(3), 5);
  EXPECT_EQ(reader.read_bits(3), 6);

  MemoryBitWriter writer;
  EXPECT_EQ(writer.write_bits(4, 3), 0);
  EXPECT_EQ(writer.write_bits(5, 3), 0);
  EXPECT_EQ(writer.write_bits(6, 3), 1);
  writer.flush();
  EXPECT_EQ(writer.bytes, (std::vector<uint8_t>{0xAC, 0x01}));
}

TEST(BitPacking, WidthsUpToTwentyFourRoundTrip) {
  std::vector<testing::Code> codes;
  for (int i = 0; i < 300; ++i) {
    int width = 1 + (i * 7) % 24;
    codes.push_back({static_cast<int>((static_cast<uint32_t>(i) * 2654435761u) & ((1u << width) - 1u)), width});
  }
  MemoryBitReader reader(testing::pack_codes(codes));
  for (const testing::Code& c : codes) ASSERT_EQ(reader.read_bits(c.width), c.code) << c.width;
  EXPECT_EQ(reader.read_bits(8), -1);
}

TEST(BitPacking, EndOfDataGivesMinusOneAlsoMidValue) {
  MemoryBitReader empty({});
  EXPECT_EQ(empty.read_bits(3), -1);
  MemoryBitReader reader({0xFF});
  EXPECT_EQ(reader.read_bits(5), 31);
  EXPECT_EQ(reader.read_bits(5), -1);  // three bits were there, the byte after them is not
  EXPECT_EQ(reader.read_bits(5), -1);
}

// The bytes a GifBlockWriter leaves for `count` data bytes 0, 1, 2, ...
std::vector<uint8_t> framed(size_t count) {
  std::string path = testing::temp_dir() + "/blocks.bin";
  platform::File file;
  EXPECT_TRUE(file.create_write(path));
  file.put_char('<');
  {
    GifBlockWriter writer(file);
    for (size_t i = 0; i < count; ++i) writer.put_byte(static_cast<int>(i));
    EXPECT_TRUE(writer.finish());
  }
  // Still open, and positioned after the terminator.
  EXPECT_TRUE(file.is_open());
  EXPECT_TRUE(file.put_char('>'));
  file.close();
  std::vector<uint8_t> bytes = testing::read_file(path);
  EXPECT_EQ(bytes.front(), '<');
  EXPECT_EQ(bytes.back(), '>');
  return std::vector<uint8_t>(bytes.begin() + 1, bytes.end() - 1);
}

TEST(GifBlockWriter, FramesIntoSubBlocksAndCorrectsTheLastLength) {
  EXPECT_EQ(framed(0), (std::vector<uint8_t>{0}));  // the terminator alone
  std::vector<uint8_t> one = framed(1);
  EXPECT_EQ(one, (std::vector<uint8_t>{1, 0, 0}));

  std::vector<uint8_t> full = framed(255);  // one full block, nothing to correct
  ASSERT_EQ(full.size(), 257u);
  EXPECT_EQ(full[0], 255);
  EXPECT_EQ(full[255], 254);
  EXPECT_EQ(full[256], 0);

  std::vector<uint8_t> over = framed(256);  // 255, 255 bytes, 1, 1 byte, 0
  ASSERT_EQ(over.size(), 259u);
  EXPECT_EQ(over[0], 255);
  EXPECT_EQ(over[256], 1);
  EXPECT_EQ(over[257], 255);  // data byte 255
  EXPECT_EQ(over[258], 0);

  std::vector<uint8_t> many = framed(1000);  // 3 full blocks, then 235 bytes
  ASSERT_EQ(many.size(), 1000u + 4 + 1);
  EXPECT_EQ(many[3 * 256], 235);
  EXPECT_EQ(many.back(), 0);
}

// A GifBlockReader over `bytes` written to a file, read to its first -1.
std::vector<int> unframed(const std::vector<uint8_t>& bytes, int extra_reads = 2) {
  std::string path = testing::temp_dir() + "/blocks.bin";
  testing::write_file(path, bytes);
  MultiFileStream stream;
  EXPECT_TRUE(stream.add_file(path));
  GifBlockReader reader(stream);
  std::vector<int> out;
  for (int c = reader.get_byte(); c >= 0; c = reader.get_byte()) out.push_back(c);
  for (int i = 0; i < extra_reads; ++i) EXPECT_EQ(reader.get_byte(), -1);
  return out;
}

TEST(GifBlockReader, ReadsTheChainUpToItsTerminatorOrTheEndOfData) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"two blocks", {0x02, 0xAA, 0xBB, 0x01, 0xCC, 0x00}, {0xAA, 0xBB, 0xCC}},
      // Bytes after the terminator are never taken for a new length.
      {"bytes after the terminator", {0x01, 0x11, 0x00, 0x02, 0x22, 0x33, 0x00}, {0x11}},
      {"no terminator", {0x02, 0xAA, 0xBB}, {0xAA, 0xBB}},
      {"cut inside a block", {0x05, 0xAA, 0xBB}, {0xAA, 0xBB}},
      {"terminator only", {0x00, 0x07}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(unframed(c.bytes), c.expected) << c.what;
}

TEST(ByteStream, OwnedFileReadsWritesAndKnowsItsSize) {
  std::string path = testing::temp_dir() + "/stream.bin";
  testing::write_file(path, {1, 2, 3, 4, 5});
  platform::File file;
  ASSERT_TRUE(file.open_read(path));
  ByteStream stream(std::move(file));
  EXPECT_EQ(stream.get_byte(), 1);
  EXPECT_EQ(stream.size(), 5);
  EXPECT_EQ(stream.tell(), 1);  // size() keeps the position
  stream.seek_to(4);
  EXPECT_EQ(stream.get_byte(), 5);
  EXPECT_EQ(stream.get_byte(), -1);
  EXPECT_TRUE(stream.at_end());

  ByteStream none;
  EXPECT_EQ(none.get_byte(), -1);
  EXPECT_EQ(none.tell(), -1);
  none.put_byte(1);  // nothing happens without a file
}

}  // namespace
}  // namespace norvix
