#include "source/common/multi_file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::temp_dir;
using testing::write_file;

// Byte i of file f holds (f * 100 + i) & 0xFF, so every byte tells where it came from.
std::vector<uint8_t> numbered_bytes(int file, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(file * 100 + i);
  return bytes;
}

class ThreeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir();
    const size_t sizes[] = {100, 200, 300};
    for (int f = 0; f < 3; ++f) {
      paths_.push_back(dir_ + "/part" + std::to_string(f) + ".vob");
      write_file(paths_.back(), numbered_bytes(f, sizes[f]));
      ASSERT_TRUE(stream_.add_file(paths_.back()));
    }
  }
  std::string dir_;
  std::vector<std::string> paths_;
  MultiFileStream stream_;
};

TEST_F(ThreeFiles, SeekClampsAndFindsTheFile) {
  EXPECT_EQ(stream_.total_size(), 600);
  struct Case {
    int64_t from, offset, origin, expected;
    int32_t file;
  };
  const Case cases[] = {
      {0, 100, 0, 100, 1},  // a boundary belongs to the next file
      {0, 599, 0, 599, 2},  // the last byte
      {0, 600, 0, 599, 2},  // the very end lands on the last byte
      {0, 1000, 0, 599, 2},        {0, -5, 0, 0, 0},
      {0, 10, 2, 590, 2},  // origin 2 counts back from the end
      {20, -50, 1, 0, 0},          {20, 30, 1, 50, 0},
      {0, INT64_MAX, 1, 599, 2},  // no overflow on hostile offsets
      {599, INT64_MAX, 1, 599, 2}, {0, INT64_MIN, 2, 599, 2},
  };
  for (const Case& c : cases) {
    stream_.seek(c.from, 0);
    EXPECT_EQ(stream_.seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.from;
    EXPECT_EQ(stream_.position(), c.expected);
    EXPECT_EQ(stream_.current_index(), c.file);
    EXPECT_EQ(stream_.get_byte(), numbered_bytes(c.file, 300)[c.expected - (c.file == 0   ? 0
                                                                            : c.file == 1 ? 100
                                                                                          : 300)]);
  }
}

TEST_F(ThreeFiles, ReadCrossesFileBoundaries) {
  ASSERT_EQ(stream_.seek(50, 0), 50);
  std::vector<uint8_t> buffer(150);
  EXPECT_EQ(stream_.read(buffer.data(), 150), 150);
  EXPECT_EQ(stream_.position(), 200);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(buffer[i], static_cast<uint8_t>(50 + i));
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(buffer[50 + i], static_cast<uint8_t>(100 + i));
}

TEST_F(ThreeFiles, AChangeOfReadPatternKeepsThePlace) {
  // A scan switches to sequential reading in the middle of a file and back at its end: the
  // bytes go on where they were, across the boundary too.
  ASSERT_EQ(stream_.seek(150, 0), 150);
  std::vector<uint8_t> buffer(100);
  stream_.set_read_pattern(platform::ReadPattern::kSequential);
  EXPECT_EQ(stream_.position(), 150);
  ASSERT_EQ(stream_.read(buffer.data(), 100), 100);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(buffer[i], static_cast<uint8_t>(100 + 50 + i));
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(buffer[50 + i], static_cast<uint8_t>(200 + i));
  stream_.set_read_pattern(platform::ReadPattern::kNormal);
  EXPECT_EQ(stream_.get_byte(), static_cast<uint8_t>(200 + 50));
  EXPECT_EQ(stream_.position(), 251);
}

TEST_F(ThreeFiles, ReadFromTheStartOpensTheFirstFileLazily) {
  EXPECT_EQ(stream_.current_index(), -1);
  std::vector<uint8_t> buffer(600);
  EXPECT_EQ(stream_.read(buffer.data(), 600), 600);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[100], 100);
  EXPECT_EQ(buffer[300], 200 & 0xFF);
  EXPECT_EQ(stream_.read(buffer.data(), 1), -1);
}

TEST_F(ThreeFiles, ReadOverTheEndReturnsWhatThereWas) {
  stream_.seek(590, 0);
  uint8_t buffer[24] = {};
  EXPECT_EQ(stream_.read(buffer, 24), 10);
  EXPECT_EQ(stream_.position(), 600);
  EXPECT_EQ(stream_.read(buffer, 24), -1);
  EXPECT_EQ(stream_.get_byte(), -1);
}

TEST_F(ThreeFiles, ZeroLengthReadChangesNothing) {
  stream_.seek(120, 0);
  uint8_t byte = 0;
  EXPECT_EQ(stream_.read(&byte, 0), 0);
  EXPECT_EQ(stream_.position(), 120);
  EXPECT_EQ(stream_.get_byte(), 120);
}

TEST_F(ThreeFiles, AFileThatShrankEndsTheRead) {
  // The middle file loses half of its bytes after it was added.
  write_file(paths_[1], numbered_bytes(1, 100));
  stream_.seek(50, 0);
  std::vector<uint8_t> buffer(400, 0xEE);
  EXPECT_EQ(stream_.read(buffer.data(), 400), 150);  // 50 of the first file, the 100 that remain
  EXPECT_EQ(stream_.position(), 200);
  EXPECT_EQ(buffer[149], 199 & 0xFF);
  EXPECT_EQ(buffer[150], 0xEE);
  // Seeking past the damage reaches the third file again.
  EXPECT_EQ(stream_.seek(300, 0), 300);
  EXPECT_EQ(stream_.get_byte(), 200 & 0xFF);
}

TEST_F(ThreeFiles, AFileThatVanishedFailsAndLaterReadsStayInPlace) {
  stream_.seek(150, 0);
  std::filesystem::remove(paths_[2]);
  std::vector<uint8_t> buffer(200);
  EXPECT_EQ(stream_.read(buffer.data(), 200), -1);
  EXPECT_EQ(stream_.position(), 150);
  EXPECT_EQ(stream_.current_index(), -1);
  // The next read delivers the bytes at the position, not those at the start of the stream.
  EXPECT_EQ(stream_.get_byte(), 150);
  EXPECT_EQ(stream_.seek(400, 0), 151);  // the third file cannot be opened: position unchanged
  EXPECT_EQ(stream_.current_index(), -1);
}

TEST(MultiFileStream, RefusesMissingAndEmptyFiles) {
  std::string dir = temp_dir();
  write_file(dir + "/empty.vob", {});
  MultiFileStream stream;
  EXPECT_FALSE(stream.add_file(dir + "/empty.vob"));
  EXPECT_FALSE(stream.add_file(dir + "/missing.vob"));
  EXPECT_FALSE(stream.add_file(dir));
  EXPECT_TRUE(stream.files().empty());
  EXPECT_EQ(stream.total_size(), 0);
  uint8_t byte = 0;
  EXPECT_EQ(stream.read(&byte, 1), -1);
  EXPECT_EQ(stream.get_byte(), -1);
  EXPECT_EQ(stream.seek(0, 0), -1);
}

// A VOB set larger than 4 GiB: positions, sizes and seeks are 64-bit everywhere, also in the
// 32-bit DLL. Sparse files keep the test cheap.
TEST(MultiFileStream, SeeksAndReadsBeyondFourGigabytes) {
  std::string dir = temp_dir();
  const int64_t kGiB = int64_t{1} << 30;
  const int64_t sizes[] = {3 * kGiB, 3 * kGiB};
  std::vector<std::string> paths;
  for (int f = 0; f < 2; ++f) {
    paths.push_back(dir + "/big" + std::to_string(f) + ".vob");
    { std::ofstream create(paths.back(), std::ios::binary); }
    std::filesystem::resize_file(paths.back(), static_cast<uintmax_t>(sizes[f]));
    std::fstream marker(paths.back(), std::ios::in | std::ios::out | std::ios::binary);
    marker.seekp(static_cast<std::streamoff>(sizes[f] - 4));
    const char tail[4] = {'T', 'A', 'I', static_cast<char>('0' + f)};
    marker.write(tail, 4);
    marker.seekp(static_cast<std::streamoff>(2 * kGiB + 7));
    marker.write("M", 1);
  }
  MultiFileStream stream;
  for (const std::string& path : paths) ASSERT_TRUE(stream.add_file(path));
  ASSERT_EQ(stream.total_size(), 6 * kGiB);

  // Last bytes of the first file, read across the boundary into the second one.
  ASSERT_EQ(stream.seek(3 * kGiB - 4, 0), 3 * kGiB - 4);
  char buffer[8] = {};
  ASSERT_EQ(stream.read(buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 4), "TAI0");
  EXPECT_EQ(stream.position(), 3 * kGiB + 4);
  EXPECT_EQ(stream.current_index(), 1);

  // A marker 5 GiB + 7 into the stream, reached by absolute and by relative seeks.
  const int64_t marker = 3 * kGiB + 2 * kGiB + 7;
  ASSERT_EQ(stream.seek(marker, 0), marker);
  EXPECT_EQ(stream.get_byte(), 'M');
  ASSERT_EQ(stream.seek(-(marker + 1), 1), 0);
  ASSERT_EQ(stream.seek(marker, 1), marker);
  EXPECT_EQ(stream.get_byte(), 'M');
  ASSERT_EQ(stream.seek(4, 2), 6 * kGiB - 4);
  ASSERT_EQ(stream.read(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "TAI1");
}

}  // namespace
}  // namespace norvix
