// The EBML writer's size fields at the edges of each length, read back by the reader of
// Matroska sources: a size whose value bits would all be ones means "unknown", so each length
// holds one value fewer than its bits do.
#include "mux/ebml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/matroska/ebml_reader.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {

TEST(EbmlWriter, SizesAtEveryLengthsEdgeReadBackAsWritten) {
  struct Case {
    uint64_t size;
    int length;
  };
  const Case cases[] = {
      {0, 1},
      {126, 1},
      {127, 2},  // 0xFF would be an unknown size
      {128, 2},
      {16382, 2},
      {16383, 3},
      {(uint64_t{1} << 21) - 2, 3},
      {(uint64_t{1} << 21) - 1, 4},
      {(uint64_t{1} << 28) - 2, 4},
      {(uint64_t{1} << 28) - 1, 5},
      {(uint64_t{1} << 35) - 1, 6},
      {(uint64_t{1} << 42) - 1, 7},
      {(uint64_t{1} << 49) - 2, 7},
      {(uint64_t{1} << 49) - 1, 8},
      {(uint64_t{1} << 56) - 2, 8},
  };
  for (const Case& c : cases) {
    mux::EbmlWriter w;
    w.size(c.size);
    ebml::Vint v;
    ASSERT_TRUE(ebml::read_vint(w.view(), ebml::kMaxSizeLength, &v)) << c.size;
    EXPECT_EQ(v.value, c.size);
    EXPECT_EQ(v.length, c.length) << c.size;
    EXPECT_EQ(w.length(), static_cast<size_t>(c.length)) << c.size;
    EXPECT_FALSE(v.all_ones) << c.size;
  }
  // The patchable form holds the same values in 8 bytes.
  for (const uint64_t size : {uint64_t{0}, uint64_t{127}, (uint64_t{1} << 56) - 2}) {
    ByteBuilder b;
    mux::put_patchable_size(b, size);
    ebml::Vint v;
    ASSERT_TRUE(ebml::read_vint(b.view(), ebml::kMaxSizeLength, &v));
    EXPECT_EQ(v.value, size);
    EXPECT_EQ(v.length, mux::kPatchableSizeBytes);
    EXPECT_FALSE(v.all_ones);
  }
}

// Elements whose data has those edge sizes, written to a file, are read back whole: each ends
// where the next begins.
TEST(EbmlWriter, ElementsOfEdgeSizesReadBackInAFile) {
  const std::vector<size_t> sizes = {0, 1, 126, 127, 128, 16382, 16383, 16384};
  constexpr uint32_t kId = 0x63A2;  // a two-byte ID
  mux::EbmlWriter w;
  for (size_t n = 0; n < sizes.size(); ++n) {
    const std::vector<uint8_t> data(sizes[n], static_cast<uint8_t>(n));
    w.binary(kId, ByteView(data.data(), data.size()));
  }
  const std::string path = testing::temp_dir() + "/edges.ebml";
  testing::write_file(path, w.bytes());
  ebml::Reader r;
  ASSERT_TRUE(r.open(path).ok());
  int64_t at = 0;
  for (size_t n = 0; n < sizes.size(); ++n) {
    Result<ebml::ElementHeader> e = r.read_header(at, r.file_size());
    ASSERT_TRUE(e.ok()) << sizes[n] << ": " << e.error().message();
    EXPECT_EQ(e->id, kId);
    EXPECT_FALSE(e->unknown_size) << sizes[n];
    EXPECT_EQ(e->size, static_cast<int64_t>(sizes[n]));
    Result<std::vector<uint8_t>> data = r.read_binary(*e, sizes[n]);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(*data, std::vector<uint8_t>(sizes[n], static_cast<uint8_t>(n)));
    at = e->end();
  }
  EXPECT_EQ(at, r.file_size());
}

}  // namespace
}  // namespace norvix
