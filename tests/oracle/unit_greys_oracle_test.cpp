// A VobSub pair whose index has no palette, and a Matroska track without CodecPrivate (as a
// stream copy by ffmpeg leaves them): every unit is drawn in the greys libavcodec's decoder
// chooses for it without a palette, so that its visible values stay apart. The units use
// colour indices that one grey default (mkvmerge's, 0x828282 for 4 to 11) draws alike.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "source/matroska/matroska_ids.h"
#include "source/matroska/matroska_source.h"
#include "source/vobsub/vobsub_source.h"
#include "tests/oracle/oracle_units.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/ebml_builder.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
namespace mk = matroska;
using testing::Bytes;
using testing::element;
using testing::join;
using testing::uint_element;

// A 4 x 2 picture that shows every value: row 0 1 2 3 and row 3 2 1 0.
std::vector<uint8_t> unit_of(uint16_t colors, uint16_t contrast) {
  return testing::SubpictureUnitBuilder()
      .area(0, 0, 4, 2)
      .colors(colors)
      .contrast(contrast)
      .fields({0x45, 0x67}, {0x76, 0x54})
      .stop_delay(50)
      .build();
}

struct Scheme {
  uint16_t colors;
  uint16_t contrast;
};
// Nibble i is pixel value i's. Indices 5, 6, 7 share a grey in the old default; values sharing
// an index; a transparent value between visible ones; four visible values; one index alone.
constexpr Scheme kSchemes[] = {{0x7650, 0xFFF0}, {0x3110, 0xFFF0}, {0x3011, 0xFFFF},
                               {0x9C40, 0xF0F0}, {0xEDCB, 0x8421}, {0x5550, 0xFFF0}};

// Our colour of each visible value against the oracle's, and visible values of different
// indices in different greys.
void expect_libavcodec_greys(SubpictureSource& source, const std::vector<testing::OracleSubtitle>& oracle) {
  const std::vector<SubpictureEntry>& entries = source.entries[static_cast<size_t>(source.selected_substream())];
  ASSERT_EQ(entries.size(), std::size(kSchemes));
  ASSERT_EQ(oracle.size(), entries.size());
  for (size_t n = 0; n < entries.size(); ++n) {
    SCOPED_TRACE("unit " + std::to_string(n));
    ASSERT_TRUE(source.decode(static_cast<int>(n)));
    const SubpictureSource::Palette& palette = source.picture_palette();
    std::set<uint8_t> indices;
    std::set<uint32_t> greys;
    for (size_t v = 0; v < 4; ++v) {
      const uint8_t color = source.image.colors[v];
      if ((color >> 4) == 0) continue;
      const uint32_t ours = palette[color & 0x0F] & 0xFFFFFF;
      EXPECT_EQ(ours, oracle[n].colors[v] & 0xFFFFFF) << "value " << v;
      indices.insert(color & 0x0F);
      greys.insert(ours);
    }
    EXPECT_EQ(greys.size(), indices.size());
  }
}

TEST(UnitGreysOracle, AVobSubPairWithoutAPaletteIsDrawnInLibavcodecsGreys) {
  const std::string dir = testing::temp_dir();
  std::vector<testing::Pack> packs;
  std::string idx = "# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\nid: en, index: 0\n";
  for (size_t n = 0; n < std::size(kSchemes); ++n) {
    for (const testing::Pack& pack :
         testing::unit_packs(unit_of(kSchemes[n].colors, kSchemes[n].contrast), 0x20, 90000 * (n + 1))) {
      packs.push_back(pack);
    }
    char line[80];
    std::snprintf(line, sizeof line, "timestamp: 00:00:%02zu:000, filepos: %09zx\n", n + 1, n * 2048);
    idx += line;
  }
  testing::write_file(dir + "/grey.sub", testing::join_packs(packs));
  testing::write_file(dir + "/grey.idx", std::vector<uint8_t>(idx.begin(), idx.end()));
  Result<std::unique_ptr<VobSubSource>> pair = VobSubSource::open({dir + "/grey.idx", dir + "/grey.sub"}, 0, nullptr);
  ASSERT_TRUE(pair) << pair.error().message();
  EXPECT_FALSE((*pair)->palette_known());
  expect_libavcodec_greys(**pair, testing::run_oracle_file(dir + "/grey.idx"));
}

TEST(UnitGreysOracle, AMatroskaTrackWithoutCodecPrivateIsDrawnInLibavcodecsGreys) {
  const std::string dir = testing::temp_dir();
  testing::TrackSpec track;
  Bytes blocks;
  for (size_t n = 0; n < std::size(kSchemes); ++n) {
    blocks = join({blocks, testing::simple_block(1, static_cast<int16_t>(1000 * n), 0x80,
                                                 unit_of(kSchemes[n].colors, kSchemes[n].contrast))});
  }
  const Bytes file = join(
      {testing::ebml_header(),
       element(mk::kSegment, join({element(mk::kInfo, uint_element(mk::kTimestampScale, 1000000)),
                                   element(mk::kTracks, testing::track_entry(track)),
                                   element(mk::kCluster, join({uint_element(mk::kClusterTimestamp, 0), blocks}))}))});
  testing::write_file(dir + "/grey.mks", file);
  Result<std::unique_ptr<MatroskaSource>> mks = MatroskaSource::open(dir + "/grey.mks", 0);
  ASSERT_TRUE(mks) << mks.error().message();
  EXPECT_FALSE((*mks)->palette_known());
  expect_libavcodec_greys(**mks, testing::run_oracle_file(dir + "/grey.mks"));
}

}  // namespace
}  // namespace norvix
