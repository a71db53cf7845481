/*
 * Builds small Matroska files byte by byte, opens them as subtitle sources, and checks the tracks,
 * units, times, palettes and settings that come out. The helpers nest: a subpicture unit goes into
 * a block, blocks into a Cluster, Clusters and a track list into a Segment, and the finished bytes
 * go to a temporary file that is then opened. The cases tell apart faults that refuse the file,
 * damage that leaves an open source whose load status names the place, and bad frames that fail
 * when they are read. Reads and decodes work on the selected substream, the first one until
 * another is selected. The last tests call the language-code tables and the EBML reader directly.
 */
#include "source/matroska/matroska_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "source/opener/source_opener.h"
#include "source/matroska/ebml_reader.h"
#include "source/common/iso639.h"
#include "source/matroska/matroska_ids.h"
#include "tests/support/ebml_builder.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {

namespace mk = matroska;
using testing::Bytes;
using testing::element;
using testing::join;
using testing::simple_block;
using testing::TrackSpec;
using testing::uint_element;

// Packs two letters with the first in the high byte, so "de" (0x64, 0x65) becomes 0x6465. The
// casts through uint8_t keep a char with its top bit set from being sign-extended into the other
// byte. Needs at least two characters.
uint16_t code(const char* letters) {
  return static_cast<uint16_t>((static_cast<uint8_t>(letters[0]) << 8) | static_cast<uint8_t>(letters[1]));
}

// A unit of 2 x 4 pixels at (x, 0) shown for `stop` delay units: its bytes tell the units apart.
Bytes unit_at(int x, uint16_t stop = 90) {
  // The area's right and bottom edges are exclusive: x = 4 gives columns 4 to 7, and the decoded
  // image then reports left 4 and right 8.
  return testing::two_by_four_unit().area(x, 0, x + 4, 2).stop_delay(stop).build();
}

// The scale is in nanoseconds per tick, so the default of 1000000 makes Cluster and block times
// plain milliseconds.
Bytes info(uint64_t scale = 1000000) { return element(mk::kInfo, uint_element(mk::kTimestampScale, scale)); }
Bytes tracks(std::initializer_list<Bytes> entries) { return element(mk::kTracks, join(entries)); }
// Block times count from `time` and may be negative: a block at -5 in a Cluster at 20000 stands at
// tick 19995.
Bytes cluster(uint64_t time, std::initializer_list<Bytes> blocks) {
  return element(mk::kCluster, join({uint_element(mk::kClusterTimestamp, time), join(blocks)}));
}
// The Segment's size covers exactly these elements. Tests that cut the result short rely on that
// size still promising the bytes that are gone.
Bytes file_of(std::initializer_list<Bytes> top_level) {
  return join({testing::ebml_header(), element(mk::kSegment, join(top_level))});
}

// Keeps the path beside the result, because tests compare it with the file named in errors and
// hand it to open_source() for a second opening.
struct Opened {
  std::string path;
  Result<std::unique_ptr<MatroskaSource>> source;
};

// Goes through a real file since the source is opened by path. The result is returned unchecked,
// so a test for a refusal can look at the error itself.
Opened open_bytes(const Bytes& bytes, const std::string& name = "test.mks") {
  const std::string path = testing::temp_dir() + "/" + name;
  testing::write_file(path, bytes);
  return {path, MatroskaSource::open(path, 0, nullptr)};
}

// Where `piece` first stands in `bytes`.
int64_t offset_of(const Bytes& bytes, const Bytes& piece) {
  // The first match counts, so `piece` must differ from anything earlier in `bytes`. When it is
  // not there, std::search gives the end and the offset equals bytes.size(), not -1.
  return std::search(bytes.begin(), bytes.end(), piece.begin(), piece.end()) - bytes.begin();
}

// The start times of substream k in the order the source keeps them. `k` counts subtitle tracks
// from 0 and is not the Matroska track number.
std::vector<int64_t> starts(const SubpictureSource& source, int k) {
  std::vector<int64_t> out;
  for (const SubpictureEntry& e : source.entries[static_cast<size_t>(k)]) out.push_back(e.start_ms);
  return out;
}

// Six tracks go in and four come out, since the video and text tracks are dropped. A substream's
// index is its place among those kept: track 7 is substream 1, although it is third in the file.
TEST(MatroskaSource, EveryVobSubTrackIsALanguageInFileOrder) {
  TrackSpec german;
  german.number = 3;
  german.language = "ger";
  german.name = "Deutsch (forced)";
  german.forced = 1;
  german.default_flag = 0;
  TrackSpec video;
  video.number = 1;
  video.type = mk::kTrackTypeVideo;
  video.codec = "V_MPEG2";
  TrackSpec french;
  french.number = 7;
  french.language = "fre";
  french.language_bcp47 = "fr-CA";  // BCP 47 wins over the ISO 639-2 element
  TrackSpec text;
  text.number = 8;
  text.codec = "S_TEXT/UTF8";
  TrackSpec unnamed;
  unnamed.number = 9;  // no Language element: "eng"
  TrackSpec undetermined;
  undetermined.number = 10;
  undetermined.language = "und";
  // Tracks 3 and 7 get one unit each at different times, so a mix-up between track number and
  // substream index would show. The 300-byte block belongs to the video track and must not turn
  // into a unit.
  Opened o = open_bytes(
      file_of({info(),
               tracks({testing::track_entry(german), testing::track_entry(video), testing::track_entry(french),
                       testing::track_entry(text), testing::track_entry(unnamed), testing::track_entry(undetermined)}),
               cluster(0, {simple_block(3, 100, 0x80, unit_at(0)), simple_block(1, 0, 0x80, Bytes(300, 7)),
                           simple_block(7, 200, 0x80, unit_at(8))})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  ASSERT_EQ(s.tracks().size(), 4u);
  EXPECT_EQ(s.tracks()[0].number, 3u);
  EXPECT_EQ(s.tracks()[0].name, "Deutsch (forced)");
  EXPECT_TRUE(s.tracks()[0].forced_flag);
  EXPECT_FALSE(s.tracks()[0].default_flag);
  EXPECT_EQ(s.tracks()[1].language, "fr-CA");
  // This track sets neither flag in its spec, unlike the German one, which asks for forced 1 and
  // default 0.
  EXPECT_FALSE(s.tracks()[1].forced_flag);
  EXPECT_TRUE(s.tracks()[1].default_flag);
  EXPECT_EQ(s.tracks()[2].language, "eng");
  // The codes come from the language elements: "ger" gives de, "fr-CA" gives fr by its first part,
  // the absent element gives en, and "und" has no code.
  EXPECT_EQ(s.language_codes, (std::vector<uint16_t>{code("de"), code("fr"), code("en"), kNoLanguageCode}));
  // The text differs from the track's name, "Deutsch (forced)", and a track without a language
  // code gets an empty text, not a null one.
  EXPECT_EQ(s.language_text(0), std::string("Deutsch"));
  EXPECT_EQ(s.language_text(3), std::string(""));
  EXPECT_EQ(starts(s, 0), (std::vector<int64_t>{100}));
  EXPECT_EQ(starts(s, 1), (std::vector<int64_t>{200}));
  // A track without blocks still counts as a language, with an empty list of entries, so the
  // indexes of the tracks after it hold.
  EXPECT_TRUE(starts(s, 2).empty());
  EXPECT_FALSE(s.can_index());
  // The video track neither counts as a language nor hides the subtitles' default size.
  EXPECT_EQ(s.video_width, 720);
  // No track here has a CodecPrivate to state a picture size, so 720 x 576 stands.
  EXPECT_EQ(s.video_height, 576);
  EXPECT_TRUE(s.load_status().ok());
}

// Follows two units from block to picture: time, palette, raw bytes, decoded image and lookup by
// time, then the same on a clone.
TEST(MatroskaSource, FramesAreUnitsThatDecodeAtTheirBlocksTimes) {
  TrackSpec t;
  // The header states a picture size and a palette colour. The size replaces the 720 x 576
  // default, and the colour is read back from entry 5 below.
  t.codec_private = testing::idx_header("704x480", 0x123456);
  // 0.1 ms ticks: cluster 20000 + block -5 = 19995 ticks = 1999.5 ms, floored.
  Opened o = open_bytes(
      file_of({info(100000), tracks({testing::track_entry(t)}),
               cluster(20000, {simple_block(1, -5, 0x80, unit_at(4)), simple_block(1, 30000, 0x80, unit_at(12))})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  // The second block is at 20000 + 30000 = 50000 ticks of 0.1 ms, so 5000 ms. Its offset of 30000
  // is close to the top of the signed 16-bit field.
  EXPECT_EQ(starts(s, 0), (std::vector<int64_t>{1999, 5000}));
  EXPECT_EQ(s.video_width, 704);
  EXPECT_EQ(s.video_height, 480);
  EXPECT_TRUE(s.palette_known());
  EXPECT_EQ(s.picture_palette()[5], 0x123456u);
  // read_unit() gives the unit's bytes as they were put in. Unit 1 is read before unit 0 is
  // decoded, so the order of reads is not tied to the order in the file.
  Result<std::vector<uint8_t>> unit = s.read_unit(1);
  ASSERT_TRUE(unit.ok()) << unit.error().message();
  EXPECT_EQ(*unit, unit_at(12));
  ASSERT_TRUE(s.decode(0));
  EXPECT_EQ(s.image.left, 4);
  EXPECT_EQ(s.image.right, 8);
  // Two rows of four colour indexes, 1 1 1 1 above 3 3 0 0, matching right - left = 4.
  EXPECT_EQ(s.image.pixels, (std::vector<uint8_t>{1, 1, 1, 1, 3, 3, 0, 0}));
  EXPECT_EQ(s.image.duration_ms, static_cast<int32_t>(90 * kDelayUnitMs));
  int64_t start = 0;
  // The lookup gives the last entry that starts at or before the time: 4999 still belongs to unit
  // 0, and 5000 is the first moment of unit 1.
  EXPECT_EQ(s.find_entry(4999, &start), 0);
  EXPECT_EQ(s.find_entry(5000, &start), 1);

  // A copy reads on its own.
  std::unique_ptr<SubpictureSource> copy(s.clone());
  // clone() hands over ownership of a raw pointer, which the unique_ptr takes at once.
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->decode(1));
  EXPECT_EQ(copy->image.left, 12);
  // The clone's decode filled the clone's own image, so the original still shows unit 0.
  EXPECT_EQ(s.image.left, 4);
}

// Three tracks whose CodecPrivate texts differ show that palette and starting settings belong to a
// track and change with select_substream().
TEST(MatroskaSource, CodecPrivateGivesEachTrackItsPaletteAndStartingSettings) {
  TrackSpec first;
  // These lines follow the size and palette. Each one sets something that is read back below:
  // position, custom colours, transparency, forced-only display and a time offset.
  first.codec_private = testing::idx_header("720x480", 0x00FF00) +
                        "org: 10, -20\r\ncustom colors: ON, tridx: 0100, colors: 111111, 222222, 333333, 444444\n"
                        "forced subs: ON\ntime offset: 5000\n";
  TrackSpec second;
  second.number = 2;
  second.codec_private = testing::idx_header("720x480", 0x0000FF);
  TrackSpec broken;
  broken.number = 3;
  // The minutes field "0x" is no number. The size line before it is well formed, yet the track
  // ends up without a palette and the damage is recorded.
  broken.codec_private = "size: 720x576\ntimestamp: 00:0x:01:000, filepos: 0\n";
  Opened o = open_bytes(
      file_of({tracks({testing::track_entry(first), testing::track_entry(second), testing::track_entry(broken)}),
               cluster(0, {simple_block(1, 100, 0x80, unit_at(0)), simple_block(2, 100, 0x80, unit_at(0)),
                           simple_block(3, 100, 0x80, unit_at(0))})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  // Takes a copy, since initial_settings() answers for the selected track and another one is
  // selected further down.
  DrawingSettings settings = *s.initial_settings();
  EXPECT_EQ(settings.offset_x, 10);
  EXPECT_EQ(settings.offset_y, -20);
  EXPECT_TRUE(settings.forced_only);
  EXPECT_TRUE(settings.use_custom_colors);
  // The four custom colours keep their order, so index 3 is the last one listed.
  EXPECT_EQ(settings.custom_colors[3], 0x444444u);
  // In "tridx: 0100" the 1 stands at position 1 counting from the left, and that position is the
  // transparent colour's index.
  EXPECT_EQ(settings.transparent_color, 1);
  // Players go by the block's time: the offset line does not move the unit.
  EXPECT_EQ(starts(s, 0), (std::vector<int64_t>{100}));
  EXPECT_EQ(s.picture_palette()[0], 0x00FF00u);
  // Each track's units are drawn in its own palette.
  s.select_substream(1);
  // The second track's text has no "forced subs" line, so the first track's setting must not carry
  // over.
  EXPECT_FALSE(s.initial_settings()->forced_only);
  ASSERT_TRUE(s.decode(0));
  EXPECT_EQ(s.picture_palette()[0], 0x0000FFu);
  // Reading a unit changes nothing that is drawn: the colours follow the track selected.
  ASSERT_TRUE(s.read_unit(0));
  // Goes back to the first track after the second one's unit was decoded and read, to show that
  // neither call left the second palette in place.
  s.select_substream(0);
  EXPECT_EQ(s.picture_palette()[0], 0x00FF00u);
  // Leaves the selection on a track with a known palette, so the next one cannot inherit its
  // unknown state from an earlier selection.
  s.select_substream(1);
  // A CodecPrivate that cannot be read leaves its track without a palette, and says so.
  s.select_substream(2);
  EXPECT_FALSE(s.palette_known());
  // The source opened and its other tracks work. The unreadable text shows up as damage that names
  // the track by its Matroska number, 3, not by its index, 2.
  ASSERT_FALSE(s.load_status().ok());
  EXPECT_NE(s.load_status().error().what.find("CodecPrivate of track 3"), std::string::npos)
      << s.load_status().error().message();
}

// One unit is stored three ways, and read_unit() must give back the same bytes for all of them.
// Compression 0 is zlib and 3 is header stripping.
TEST(MatroskaSource, ZlibAndHeaderStrippingAreUndone) {
  const Bytes unit = unit_at(20);
  TrackSpec zlib;
  zlib.number = 1;
  zlib.compression = 0;
  TrackSpec stripped;
  stripped.number = 2;
  stripped.compression = 3;
  // The unit's first five bytes go into the track entry, and the block below carries the rest.
  // Reading has to put them back in front of the frame.
  stripped.stripped = Bytes(unit.begin(), unit.begin() + 5);
  TrackSpec laced_zlib;  // BlockGroup, zlib, no ContentCompAlgo element (its default is zlib)
  laced_zlib.number = 3;
  Bytes laced_entry = testing::track_entry(laced_zlib);
  // Rebuilds the entry with one more child. Skipping 2 bytes drops the old ID and size, which is
  // right only while both take one byte. A body too long for a one-byte size would leave part of
  // the old header among the children.
  laced_entry = element(
      mk::kTrackEntry,
      join({Bytes(laced_entry.begin() + 2, laced_entry.end()),
            element(mk::kContentEncodings, element(mk::kContentEncoding, element(mk::kContentCompression, {})))}));
  Opened o = open_bytes(file_of({tracks({testing::track_entry(zlib), testing::track_entry(stripped), laced_entry}),
                                 cluster(1000, {simple_block(1, 0, 0x80, testing::zlib_compress(unit)),
                                                simple_block(2, 0, 0x80, Bytes(unit.begin() + 5, unit.end())),
                                                testing::block_group(3, 0, testing::zlib_compress(unit))})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  for (int k = 0; k < 3; ++k) {
    // read_unit(0) means unit 0 of the selected track, so the selection has to come before the
    // read.
    s.select_substream(k);
    Result<std::vector<uint8_t>> got = s.read_unit(0);
    ASSERT_TRUE(got.ok()) << k << ": " << got.error().message();
    EXPECT_EQ(*got, unit) << k;
    EXPECT_EQ(starts(s, k), (std::vector<int64_t>{1000})) << k;
  }
}

// Sends three frames through each of the three lacings in blocks 2000 ms apart, with frames 500 ms
// apart, so the nine starts and nine payloads show which lace went where.
TEST(MatroskaSource, LacedFramesAreUnitsEach) {
  const Bytes a = unit_at(0);
  // The shorter stop delay makes these bytes differ from unit_at(4), which stands in the same
  // place in the fixed-laced block.
  const Bytes b = unit_at(4, 30);
  const Bytes c = unit_at(8);
  auto u8 = [](size_t v) { return static_cast<uint8_t>(v); };
  // Xiph: sizes of all but the last, in 255-byte steps.
  const Bytes big(300, 0);
  // The leading 2 is the number of frames less one. Then come 255 and 45 for the 300-byte frame
  // and one byte for `b`, which must therefore be shorter than 255 bytes. The size of `c` is
  // whatever remains.
  const Bytes xiph = join({Bytes{2, 255, u8(big.size() - 255), u8(b.size())}, big, b, c});
  // EBML: the first size, then signed differences.
  const Bytes ebml =
      join({Bytes{2}, testing::vint(a.size()),
            testing::vint(static_cast<uint64_t>(int64_t(b.size()) - int64_t(a.size()) + 63), 1), a, b, c});
  // Fixed lacing stores no sizes, and the reader divides the payload by three. The units must
  // therefore be equally long.
  const Bytes fixed = join({Bytes{2}, a, unit_at(4), c});
  TrackSpec t;
  t.default_duration_ns = 500000000;  // laced frames 500 ms apart
  Opened o = open_bytes(file_of(
      {tracks({testing::track_entry(t)}), cluster(0, {simple_block(1, 0, 0x80 | mk::kLacingXiph, xiph),
                                                      simple_block(1, 2000, 0x80 | mk::kLacingEbml, ebml),
                                                      simple_block(1, 4000, 0x80 | mk::kLacingFixed, fixed)})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  // A lace's start is its block's time plus its index times the default duration: the third frame
  // of the block at 2000 starts at 2000 + 2 x 500 = 3000.
  EXPECT_EQ(starts(s, 0), (std::vector<int64_t>{0, 500, 1000, 2000, 2500, 3000, 4000, 4500, 5000}));
  // In file order, which is also time order here, so the index of a payload is the index of its
  // entry.
  const std::vector<Bytes> expected = {big, b, c, a, b, c, a, unit_at(4), c};
  for (size_t n = 0; n < expected.size(); ++n) {
    Result<std::vector<uint8_t>> got = s.read_unit(static_cast<int>(n));
    // The frame of zeros was given an entry on opening, because its content is first judged when
    // it is read. It fails here without disturbing the units after it.
    if (n == 0) {
      // 300 zero bytes: a frame whose size field says 0 is no unit.
      EXPECT_FALSE(got.ok());
      continue;
    }
    ASSERT_TRUE(got.ok()) << n << ": " << got.error().message();
    EXPECT_EQ(*got, expected[n]) << n;
  }
}

// A lace's start keeps its fraction of a millisecond as clock ticks, and frames of 0 bytes are
// left out without counting as damage.
TEST(MatroskaSource, LacesKeepTheTicksBetweenMillisecondsAndEmptyFramesAreNoUnits) {
  TrackSpec t;
  t.default_duration_ns = 41708333;  // 41.708333 ms: a frame of 23.976 fps
  const Bytes fixed = join({Bytes{2}, unit_at(0), unit_at(4), unit_at(8)});
  // Empty: a block without a frame, a fixed-laced block of empty frames, an empty last lace.
  const Bytes empty_laces = {3};
  // The one stored size takes up the whole payload, which leaves 0 bytes for the second and last
  // frame.
  const Bytes last_empty = join({Bytes{1, static_cast<uint8_t>(unit_at(12).size())}, unit_at(12)});
  Opened o = open_bytes(
      file_of({tracks({testing::track_entry(t)}),
               cluster(1000, {simple_block(1, 0, 0x80 | mk::kLacingFixed, fixed), simple_block(1, 500, 0x80, {}),
                              simple_block(1, 600, 0x80 | mk::kLacingFixed, empty_laces),
                              simple_block(1, 700, 0x80 | mk::kLacingXiph, last_empty)})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  std::vector<int64_t> ticks;
  // start_ticks() joins the whole milliseconds with the ticks past them. The second lace at
  // 1041.708333 ms is 1041 x 90 + 63 = 93753; milliseconds alone would give 93690.
  for (const SubpictureEntry& e : s.entries[0]) ticks.push_back(e.start_ticks());
  // 1000 ms + 0, 1 and 2 frames (3753.75 and 7507.5 ticks, rounded down); the Xiph block's one frame.
  EXPECT_EQ(ticks, (std::vector<int64_t>{90000, 93753, 97507, 153000}));
  // Index 3 is the Xiph block's first frame, at 1700 ms or 153000 ticks. The empty frames before
  // it took up no index.
  Result<std::vector<uint8_t>> last = s.read_unit(3);
  ASSERT_TRUE(last.ok()) << last.error().message();
  EXPECT_EQ(*last, unit_at(12));
  EXPECT_TRUE(s.load_status().ok());
}

// Neither the Segment nor its Clusters say how long they are, so the reader has to find each end
// from the elements that follow.
TEST(MatroskaSource, UnknownSizesAndMissingCuesAreRead) {
  TrackSpec t;
  // Segment and Clusters of unknown size: a Cluster ends where the next top-level element
  // starts. No SeekHead, no Cues, blocks out of time order.
  const Bytes bytes =
      join({testing::ebml_header(),
            testing::unknown_size_element(
                mk::kSegment,
                join({element(mk::kVoid, Bytes(10, 0)), info(), tracks({testing::track_entry(t)}),
                      testing::unknown_size_element(mk::kCluster, join({uint_element(mk::kClusterTimestamp, 3000),
                                                                        simple_block(1, 0, 0x80, unit_at(0)),
                                                                        simple_block(1, -2000, 0x80, unit_at(4))})),
                      testing::unknown_size_element(
                          mk::kCluster, join({uint_element(mk::kClusterTimestamp, 5000),
                                              element(mk::kVoid, Bytes(3, 0)), simple_block(1, 0, 0x80, unit_at(8))})),
                      element(mk::kTags, Bytes(20, 0))}))});
  Opened o = open_bytes(bytes);
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  // Entries are sorted by time: the first Cluster's second block is at 3000 - 2000 = 1000 and
  // comes first. The Void inside the second Cluster must not end it, or the unit at 5000 would be
  // lost.
  EXPECT_EQ(starts(s, 0), (std::vector<int64_t>{1000, 3000, 5000}));
  ASSERT_TRUE(s.decode(0));
  // Unit 0 after sorting is the second block in the file. Its left edge of 4 shows that the place
  // of the data moved along with the time.
  EXPECT_EQ(s.image.left, 4);
  EXPECT_TRUE(s.load_status().ok());
}

// Three kinds of damage lie between two good Clusters. Both units must survive, and the file must
// still open.
TEST(MatroskaSource, DamageAfterTheTracksIsPassedOver) {
  TrackSpec t;
  const Bytes good1 = cluster(1000, {simple_block(1, 0, 0x80, unit_at(0))});
  const Bytes good2 = cluster(2000, {simple_block(1, 0, 0x80, unit_at(4))});
  // A Cues element whose size runs past the Segment, garbage, a damaged Cluster: each is
  // noted once (the first) and reading picks up at the next Cluster.
  const Bytes broken_cues = {0x1C, 0x53, 0xBB, 0x6B, 0x01, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xFF, 0xFF};
  const Bytes garbage(50, 0x00);
  // Carries a Cluster's ID and a size of 8 bytes (0x88). It holds a time but no frame, so 1500
  // must not appear among the starts.
  const Bytes broken_cluster = join({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x88}, uint_element(mk::kClusterTimestamp, 1500),
                                     Bytes{0xA3, 0x40, 0x00}});  // a SimpleBlock of 0 bytes... then junk
  Opened o =
      open_bytes(file_of({tracks({testing::track_entry(t)}), good1, broken_cues, garbage, broken_cluster, good2}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  // The unit at 2000 lies behind all the damage, so it appears only if the search for the next
  // Cluster gets past every piece of it.
  EXPECT_EQ(starts(s, 0), (std::vector<int64_t>{1000, 2000}));
  ASSERT_FALSE(s.load_status().ok());
  EXPECT_EQ(s.load_status().error().file, o.path);
  EXPECT_GT(s.load_status().error().offset, 0);
}

// Cuts off the last 10 bytes, so the Segment, the second Cluster and its block all claim more than
// the file holds.
TEST(MatroskaSource, ATruncatedFileKeepsTheUnitsBeforeTheCut) {
  TrackSpec t;
  Bytes bytes = file_of({tracks({testing::track_entry(t)}), cluster(1000, {simple_block(1, 0, 0x80, unit_at(0))}),
                         cluster(2000, {simple_block(1, 0, 0x80, unit_at(4))})});
  bytes.resize(bytes.size() - 10);  // inside the second unit
  Opened o = open_bytes(bytes);
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  // A block that runs past the end of the file gives no entry. The whole unit before it stays.
  EXPECT_EQ(starts(**o.source, 0), (std::vector<int64_t>{1000}));
  ASSERT_FALSE((*o.source)->load_status().ok());
  // The opener says it as it says a cut GIF container's: the source kept, the damage named.
  SourceRequest request;
  request.paths = {o.path};
  Result<OpenedSource> opened = open_source(request);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  ASSERT_TRUE(opened->damage);
  // The opener reads the same path afresh, so equal messages mean it passes the source's own
  // damage on unchanged.
  EXPECT_EQ(opened->damage->message(), (*o.source)->load_status().error().message());
  EXPECT_EQ(opened->source->entries[0].size(), 1u);
}

// Wrong sizes can leave blocks where blocks do not belong, or a promised part absent. No unit is
// made of such blocks, and the loss has to be reported at its exact offset.
TEST(MatroskaSource, UnitsLostToABrokenStructureAreDamage) {
  TrackSpec t;
  const Bytes track_list = tracks({testing::track_entry(t)});
  const Bytes good = cluster(1000, {simple_block(1, 0, 0x80, unit_at(0))});
  // A Cluster whose size field says 0: its time and blocks then stand in the Segment itself.
  const Bytes stray_block = simple_block(1, 10, 0x80, unit_at(4));
  // 0x80 is a one-byte size of 0, so the Cluster ends right after its header. The time and both
  // blocks follow as children of the Segment.
  const Bytes empty_cluster = join({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x80}, uint_element(mk::kClusterTimestamp, 2000),
                                    stray_block, simple_block(1, 20, 0x80, unit_at(8))});
  // A BlockGroup whose size field says 0: its Block then stands in the Cluster itself.
  const Bytes empty_group = {0xA0, 0x80};
  // Within a Cluster at 2000 stand the empty group, a bare Block, and a proper group at +5. The
  // Block's payload is its track number, a 16-bit time of 0, a flags byte and the unit. Only the
  // proper group gives a unit, at 2005.
  const Bytes group_cluster =
      element(mk::kCluster, join({uint_element(mk::kClusterTimestamp, 2000), empty_group,
                                  element(mk::kBlock, join({testing::vint(1), Bytes{0, 0, 0}, unit_at(4)})),
                                  testing::block_group(1, 5, unit_at(8))}));
  const Bytes whole = file_of({track_list, good});
  // `damage_at` is the file offset load_status() must name, and `starts` lists the units that
  // remain.
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t damage_at;
    std::vector<int64_t> starts;
  };
  // The empty Cluster at 3000 gives the reader a sound place to pick up again after the stray
  // blocks.
  const Bytes with_empty_cluster = file_of({track_list, good, empty_cluster, cluster(3000, {})});
  const Bytes with_empty_group = file_of({track_list, good, group_cluster});
  // The three offsets differ in kind. For the cut file it is the end of the file, where the
  // Cluster should begin; for the empty Cluster the first stray block, not the time before it; for
  // the empty group the group itself.
  const Case cases[] = {
      // Cut just before its first Cluster, while the Segment's size still counts it.
      {"cut before the first Cluster",
       Bytes(whole.begin(), whole.begin() + offset_of(whole, good)),
       offset_of(whole, good),
       {}},
      {"a Cluster of size 0", with_empty_cluster, offset_of(with_empty_cluster, stray_block), {1000}},
      {"a BlockGroup of size 0", with_empty_group, offset_of(with_empty_group, empty_group), {1000, 2005}},
  };
  for (const Case& c : cases) {
    Opened o = open_bytes(c.bytes);
    // The track list was read in all three cases, so the file opens, even in the first one, which
    // has no units at all.
    ASSERT_TRUE(o.source.ok()) << c.name << ": " << o.source.error().message();
    MatroskaSource& s = **o.source;
    EXPECT_EQ(starts(s, 0), c.starts) << c.name;
    ASSERT_FALSE(s.load_status().ok()) << c.name;
    EXPECT_EQ(s.load_status().error().file, o.path) << c.name;
    EXPECT_EQ(s.load_status().error().offset, c.damage_at) << c.name << ": " << s.load_status().error().message();
  }
}

// For files that cannot be opened at all, the error has to be a single line that begins with the
// path and says what is wrong.
TEST(MatroskaSource, HostileFilesGiveOneLineNamingThePlace) {
  TrackSpec t;
  const Bytes good_tracks = tracks({testing::track_entry(t)});
  TrackSpec encrypted = t;
  Bytes encrypted_entry = testing::track_entry(encrypted);
  // Drops the entry's ID and size, one byte each, and wraps its children again together with an
  // encryption element.
  encrypted_entry = element(
      mk::kTrackEntry,
      join({Bytes(encrypted_entry.begin() + 2, encrypted_entry.end()),
            element(mk::kContentEncodings, element(mk::kContentEncoding, element(mk::kContentEncryption, {})))}));
  struct Case {
    const char* name;
    Bytes bytes;
    const char* says;
  };
  // The sizes are chosen to overrun: 0x88 promises 8 bytes where one follows, and the 0x90 entry
  // promises 16 where its list holds 3. An ID starting with 0x08 has its first set bit in fifth
  // place and would be five bytes long, past the four an ID may have. The integer of 9 bytes
  // cannot fit 64 bits.
  const Case cases[] = {
      {"not EBML", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "not a Matroska file"},
      {"empty", Bytes{}, "not a Matroska file"},
      {"other document type", join({testing::ebml_header("dvdx"), element(mk::kSegment, good_tracks)}),
       "is not Matroska"},
      {"no segment", join({testing::ebml_header(), element(mk::kTags, {})}), "no Segment"},
      {"no tracks", file_of({info()}), "no track list"},
      {"no VobSub track", file_of({tracks({})}), "no DVD subtitle track"},
      {"a five-byte ID", join({testing::ebml_header(), Bytes{0x08, 1, 2, 3, 4, 0x80}}), "no valid element ID"},
      {"a size past the segment", file_of({Bytes{0x16, 0x54, 0xAE, 0x6B, 0x88, 0xAE}}),
       "runs past the end of its Segment"},
      {"a track past its list", file_of({element(mk::kTracks, Bytes{0xAE, 0x90, 0xD7, 0x81, 0x01})}),
       "runs past its parent"},
      {"a zero size byte", file_of({Bytes{0x16, 0x54, 0xAE, 0x6B, 0x00}}), "has no valid size"},
      {"a huge integer", file_of({tracks({element(mk::kTrackEntry, element(mk::kTrackNumber, Bytes(9, 1)))})}),
       "9 bytes long"},
      {"a huge time scale", file_of({info(uint64_t{1} << 40), good_tracks}), "TimestampScale"},
      {"an unknown compression", file_of({tracks({[&] {
         TrackSpec c = t;
         c.compression = 2;
         return testing::track_entry(c);
       }()})}),
       "compression 2 is not supported"},
      {"an encrypted track", file_of({tracks({encrypted_entry})}), "encrypted"},
      {"two tracks of one number", file_of({tracks({testing::track_entry(t), testing::track_entry(t)})}),
       "two tracks numbered 1"},
  };
  for (const Case& c : cases) {
    Opened o = open_bytes(c.bytes, "hostile.mkv");
    // These faults lie in what must be known before units can be read, so open() itself fails
    // instead of giving a source with a damaged load_status().
    ASSERT_FALSE(o.source.ok()) << c.name;
    const std::string message = o.source.error().message();
    EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    // rfind() with position 0 matches only at the start, so this says that the message begins with
    // the path.
    EXPECT_EQ(message.rfind(o.path, 0), 0u) << c.name << ": " << message;
  }
}

// Three bad frames and a good one share a track. Each bad one fails its own read, and neither the
// opening nor the good frame suffers.
TEST(MatroskaSource, BadFramesFailTheirReadOnly) {
  TrackSpec t;
  t.compression = 0;
  // 70000 zero bytes inflate past any unit; a damaged stream; a frame of 3 bytes; a good one.
  const Bytes bomb = testing::zlib_compress(Bytes(70000, 0));
  Bytes damaged = testing::zlib_compress(unit_at(0));
  // Half a zlib stream starts correctly and then runs out, so the fault appears during inflation
  // and not at its header.
  damaged.resize(damaged.size() / 2);
  Opened o = open_bytes(file_of({tracks({testing::track_entry(t)}),
                                 cluster(0, {simple_block(1, 0, 0x80, bomb), simple_block(1, 10, 0x80, damaged),
                                             simple_block(1, 20, 0x80, testing::zlib_compress(Bytes{0, 3, 0})),
                                             simple_block(1, 30, 0x80, testing::zlib_compress(unit_at(0)))})}));
  // Opening succeeds because frames are inflated when they are read, not when the file is scanned.
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  // In the order of the first three blocks, so the loop's n picks both the unit and the words
  // expected for it.
  const char* says[] = {"inflates to more than", "zlib data is damaged", "too short for a subpicture unit"};
  for (int n = 0; n < 3; ++n) {
    Result<std::vector<uint8_t>> unit = s.read_unit(n);
    ASSERT_FALSE(unit.ok()) << n;
    EXPECT_NE(unit.error().message().find(says[n]), std::string::npos) << unit.error().message();
    EXPECT_EQ(unit.error().file, o.path);
    // The error points at the frame's place in the file, the same position its entry holds.
    EXPECT_EQ(unit.error().offset, s.entries[0][static_cast<size_t>(n)].position);
    EXPECT_FALSE(s.decode(n));
  }
  EXPECT_TRUE(s.decode(3));
}

// Tests both limits at the exact size and one byte beyond, where a comparison off by one would
// show.
TEST(MatroskaSource, InflatedSizesAreBoundExactly) {
  // A CodecPrivate inflates to at most 1 MiB, a frame to at most a unit's 65535 bytes.
  constexpr size_t kCodecPrivateLimit = size_t{1} << 20;
  constexpr size_t kFrameLimit = 0xFFFF;
  // 0 pads the text to exactly 1048576 bytes, and 1 makes it one byte longer.
  for (const size_t extra : {0, 1}) {
    std::string text = testing::idx_header("720x480", 0x123456);
    // The padding is newlines, which add only blank lines, so the palette can still be read at the
    // full size.
    text.resize(kCodecPrivateLimit + extra, '\n');
    const Bytes deflated = testing::zlib_compress(Bytes(text.begin(), text.end()));
    TrackSpec t;
    t.compression = 0;
    // With this scope frames are stored as they are, which is why the block below holds a plain
    // unit.
    t.compression_scope = 2;  // the CodecPrivate only
    t.codec_private = std::string(deflated.begin(), deflated.end());
    Opened o =
        open_bytes(file_of({tracks({testing::track_entry(t)}), cluster(0, {simple_block(1, 0, 0x80, unit_at(0))})}));
    if (extra == 0) {
      ASSERT_TRUE(o.source.ok()) << o.source.error().message();
      EXPECT_TRUE((*o.source)->palette_known());
      EXPECT_EQ((*o.source)->unit_palette(0)[3], 0x123456u);
    } else {
      // An oversized CodecPrivate refuses the whole file, whereas text that inflates but cannot be
      // parsed costs only that track its palette.
      ASSERT_FALSE(o.source.ok());
      EXPECT_NE(o.source.error().message().find("inflates to more than 1048576 bytes"), std::string::npos)
          << o.source.error().message();
    }
  }
  TrackSpec t;
  t.compression = 0;
  Bytes at_limit = unit_at(0);
  at_limit.resize(kFrameLimit, 0);  // padding after the unit
  Bytes past_limit = at_limit;
  past_limit.push_back(0);
  Opened o = open_bytes(file_of({tracks({testing::track_entry(t)}),
                                 cluster(0, {simple_block(1, 0, 0x80, testing::zlib_compress(at_limit)),
                                             simple_block(1, 10, 0x80, testing::zlib_compress(past_limit))})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  Result<std::vector<uint8_t>> kept = s.read_unit(0);
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  // The frame inflated to 65535 bytes, but the result ends where the unit's own size says, without
  // the padding.
  EXPECT_EQ(*kept, unit_at(0));
  Result<std::vector<uint8_t>> refused = s.read_unit(1);
  // The limit applies to the inflated bytes, not to the unit in them: the one byte too many is
  // mere padding, and the frame is still refused.
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("inflates to more than 65535 bytes"), std::string::npos)
      << refused.error().message();
}

// A file without palette data shows a stand-by palette and reports it as unknown, until
// use_palette() supplies one.
TEST(MatroskaSource, WithoutCodecPrivateTheDefaultPaletteShowsUntilAnIfoGivesOne) {
  TrackSpec t;
  Opened o =
      open_bytes(file_of({tracks({testing::track_entry(t)}), cluster(0, {simple_block(1, 0, 0x80, unit_at(0))})}));
  ASSERT_TRUE(o.source.ok());
  MatroskaSource& s = **o.source;
  EXPECT_FALSE(s.palette_known());
  // Every entry visible: none black on black next to its neighbours' usual roles.
  EXPECT_NE(s.picture_palette()[0], s.picture_palette()[1]);
  // The opener reads the IFO named with the file; one that is not there opens nothing.
  SourceRequest request;
  request.paths = {o.path};
  request.ifo_path = testing::temp_dir() + "/none.IFO";
  // The Matroska file alone would open. An IFO that was asked for and cannot be read makes the
  // whole request fail, so the default colours do not appear in its place.
  EXPECT_FALSE(open_source(request).ok());
  // The braces set all entries to 0, and one is then changed, so the comparison below covers the
  // whole palette.
  SubpictureSource::Palette disc{};
  disc[1] = 0x102030u;
  s.use_palette(disc);
  // The given palette counts as known and applies to units already listed, without opening the
  // file again.
  EXPECT_TRUE(s.palette_known());
  EXPECT_EQ(s.unit_palette(0), disc);
}

// Checks that Cluster and block times are added as ticks, scaled, and rounded down to milliseconds
// at the end.
TEST(MatroskaSource, TicksBecomeMillisecondsExactly) {
  struct Case {
    uint64_t scale;
    uint64_t cluster;
    // Signed and 16 bits wide, as the time field of a block is.
    int16_t relative;
    int64_t ms;
  };
  // 11111 ns x 90000 ticks is 999.99 ms and gives 999; 1999999 ticks of 1 ns give 1. With 0.1 ms
  // ticks, 3 - 13 = -10 ticks is exactly -1 ms, so a unit may start before 0. The last case lands
  // on the timeline's final millisecond, which is still inside.
  const Case cases[] = {
      {1000000, 0, 0, 0},       {1000000, 100, -100, 0},
      {1000000, 50, -100, -50}, {1, 1999999, 0, 1},
      {1, 2000000, 0, 2},       {100000, 7, 0, 0},
      {100000, 3, -13, -1},     {1000000000, 3, 0, 3000},
      {11111, 90000, 0, 999},   {1000000, kMaxTimelineMs - 1, 1, kMaxTimelineMs},
  };
  for (const Case& c : cases) {
    TrackSpec t;
    Opened o = open_bytes(file_of({info(c.scale), tracks({testing::track_entry(t)}),
                                   cluster(c.cluster, {simple_block(1, c.relative, 0x80, unit_at(0))})}));
    ASSERT_TRUE(o.source.ok()) << o.source.error().message();
    EXPECT_EQ(starts(**o.source, 0), (std::vector<int64_t>{c.ms})) << c.scale << " " << c.cluster << " " << c.relative;
  }
}

// A middle Cluster with a time too large stands between two good ones. What lies past the timeline
// is dropped and reported at its own offset, and the rest is kept.
TEST(MatroskaSource, TimesBeyondTheTimelineAreDamageWhereTheyAreRead) {
  const Bytes before = cluster(1000, {simple_block(1, 0, 0x80, unit_at(0))});
  const Bytes after = cluster(3000, {simple_block(1, 0, 0x80, unit_at(4))});
  const Bytes laced = join({Bytes{2}, unit_at(0), unit_at(4), unit_at(8)});  // fixed lacing, 3 frames
  const uint64_t last_ms = static_cast<uint64_t>(kMaxTimelineMs);
  // Says which element the damage must point to: the Cluster's time when that is already out of
  // range, or the block when its own offset or a lace goes past the end.
  enum class Damage { kNone, kAtClusterTime, kAtBlock };
  struct Case {
    const char* name;
    // Applies to the whole file, so it also moves the two good Clusters: at 1 s per tick they
    // start at 1000000 and 3000000 ms, and at 1 ns per tick both round down to 0.
    uint64_t scale;
    uint64_t default_duration_ns;
    // Held as a finished element, because one case spells out eight bytes of 0xFF.
    Bytes cluster_time;  // the ClusterTimestamp element of the middle Cluster
    Bytes block;         // its one block
    Damage damage;
    std::vector<int64_t> starts;
  };
  const Bytes plain = simple_block(1, 0, 0x80, unit_at(8));
  // The laced cases show that the cut falls between frames, not around the block. From 1 ms before
  // the end, two laces fit and the third does not. With the largest duration the first lace still
  // stands at 2000, as no duration is added to it, and the second is out of range.
  const Case cases[] = {
      {"2^62-1 ms",
       1000000,
       0,
       uint_element(mk::kClusterTimestamp, (uint64_t{1} << 62) - 1),
       plain,
       Damage::kAtClusterTime,
       {1000, 3000}},
      {"2^43 ms",
       1000000,
       0,
       uint_element(mk::kClusterTimestamp, uint64_t{1} << 43),
       plain,
       Damage::kAtClusterTime,
       {1000, 3000}},
      {"10^10 s",
       1000000000,
       0,
       uint_element(mk::kClusterTimestamp, 10000000000),
       plain,
       Damage::kAtClusterTime,
       {1000000, 3000000}},
      {"2^64-1 ns", 1, 0, element(mk::kClusterTimestamp, Bytes(8, 0xFF)), plain, Damage::kAtClusterTime, {0, 0}},
      {"a Cluster 1 ms past the end",
       1000000,
       0,
       uint_element(mk::kClusterTimestamp, last_ms + 1),
       plain,
       Damage::kAtClusterTime,
       {1000, 3000}},
      {"a block 1 ms past the end",
       1000000,
       0,
       uint_element(mk::kClusterTimestamp, last_ms),
       simple_block(1, 1, 0x80, unit_at(8)),
       Damage::kAtBlock,
       {1000, 3000}},
      {"a block at the end",
       1000000,
       0,
       uint_element(mk::kClusterTimestamp, last_ms - 5),
       simple_block(1, 5, 0x80, unit_at(8)),
       Damage::kNone,
       {1000, 3000, kMaxTimelineMs}},
      // Laces 1 ms apart from 1 ms before the end: the third is past it.
      {"laces past the end",
       1000000,
       1000000,
       uint_element(mk::kClusterTimestamp, last_ms - 1),
       simple_block(1, 0, 0x80 | mk::kLacingFixed, laced),
       Damage::kAtBlock,
       {1000, 3000, kMaxTimelineMs - 1, kMaxTimelineMs}},
      {"laces of DefaultDuration 2^64-1",
       1000000,
       ~uint64_t{0},
       uint_element(mk::kClusterTimestamp, 2000),
       simple_block(1, 0, 0x80 | mk::kLacingFixed, laced),
       Damage::kAtBlock,
       {1000, 2000, 3000}},
  };
  for (const Case& c : cases) {
    TrackSpec t;
    t.default_duration_ns = c.default_duration_ns;
    // The time comes before the block, as the block's place on the timeline is counted from it.
    const Bytes middle = element(mk::kCluster, join({c.cluster_time, c.block}));
    const Bytes bytes = file_of({info(c.scale), tracks({testing::track_entry(t)}), before, middle, after});
    Opened o = open_bytes(bytes);
    ASSERT_TRUE(o.source.ok()) << c.name << ": " << o.source.error().message();
    MatroskaSource& s = **o.source;
    EXPECT_EQ(starts(s, 0), c.starts) << c.name;
    // Nothing kept overflows in ticks.
    for (const SubpictureEntry& e : s.entries[0]) EXPECT_TRUE(fits_timeline_ticks(e.start_ticks())) << c.name;
    // Ends the case here, since there is no error to look into when nothing was damaged.
    if (c.damage == Damage::kNone) {
      EXPECT_TRUE(s.load_status().ok()) << c.name << ": " << s.load_status().error().message();
      continue;
    }
    ASSERT_FALSE(s.load_status().ok()) << c.name;
    EXPECT_EQ(s.load_status().error().file, o.path) << c.name;
    // Finds the first occurrence of the element's bytes. This works because the elements looked up
    // differ from those of the Cluster before them.
    EXPECT_EQ(s.load_status().error().offset, offset_of(bytes, c.damage == Damage::kAtBlock ? c.block : c.cluster_time))
        << c.name;
    EXPECT_NE(s.load_status().error().what.find("beyond the timeline"), std::string::npos)
        << c.name << ": " << s.load_status().error().what;
  }
}

TEST(MatroskaSource, TimesKeepTheClockTicksPastTheirMillisecond) {
  TrackSpec t;
  // 0.1 ms ticks: 17 ticks are 1.7 ms, 1 ms and 63 ticks of the 90 kHz clock.
  Opened o = open_bytes(
      file_of({info(100000), tracks({testing::track_entry(t)}), cluster(17, {simple_block(1, 0, 0x80, unit_at(0))})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  EXPECT_EQ((*o.source)->entries[0][0].start_ms, 1);
  // 1.7 ms is 153 ticks, and 153 - 90 = 63 remain after the whole millisecond.
  EXPECT_EQ((*o.source)->entries[0][0].start_ticks_past_ms, 63);
}

// A unit without a stop command lasts until the next one starts, and the last one until the
// Segment's Duration.
TEST(MatroskaSource, ALastUnitWithoutStopLastsToTheFilesDuration) {
  TrackSpec t;
  // The one control sequence ends "02 FF": its stop made a start (01), nothing stops the unit.
  Bytes no_stop = testing::two_by_four_unit().without_stop_sequence().build();
  // Makes sure that the byte about to be changed is the stop command. If the builder laid its
  // units out differently, the edit would silently spoil something else.
  ASSERT_EQ(no_stop[no_stop.size() - 2], 0x02);
  no_stop[no_stop.size() - 2] = 0x01;
  // Duration 9000.5 ticks of 1 ms, as a 64-bit float.
  const Bytes duration = element(mk::kDuration, Bytes{0x40, 0xC1, 0x94, 0x40, 0x00, 0x00, 0x00, 0x00});
  Opened o =
      open_bytes(file_of({element(mk::kInfo, join({uint_element(mk::kTimestampScale, 1000000), duration})),
                          tracks({testing::track_entry(t)}),
                          cluster(0, {simple_block(1, 1000, 0x80, no_stop), simple_block(1, 4000, 0x80, no_stop)})}));
  ASSERT_TRUE(o.source.ok()) << o.source.error().message();
  MatroskaSource& s = **o.source;
  ASSERT_TRUE(s.decode(0));
  // 4000 - 1000 ms.
  EXPECT_EQ(s.image.duration_ms, 3000);  // to the next unit
  ASSERT_TRUE(s.decode(1));
  // 9000.5 - 4000 = 5000.5 ms, rounded down. The flag below marks that the end was taken from the
  // title's length and not from a unit.
  EXPECT_EQ(s.image.duration_ms, 5000);  // to the end of the file
  EXPECT_TRUE(s.image.lasts_to_title_end);
}

// Three-letter codes, language tags and two-letter codes all have to meet in the same table, and
// whatever it lacks gives kNoLanguageCode.
TEST(Iso639, ThreeLetterCodesAndTagsBecomeTheTablesCodes) {
  // German has two three-letter codes, "ger" and "deu", and both must lead to "de". The way back
  // below gives "ger".
  EXPECT_EQ(code_from_iso639_2("ger"), code("de"));
  EXPECT_EQ(code_from_iso639_2("deu"), code("de"));
  EXPECT_EQ(code_from_iso639_2("ENG"), code("en"));
  EXPECT_EQ(code_from_iso639_2("chi"), code("zh"));
  EXPECT_EQ(code_from_iso639_2("nob"), code("no"));
  EXPECT_EQ(code_from_iso639_2("und"), kNoLanguageCode);
  EXPECT_EQ(code_from_iso639_2("xyz"), kNoLanguageCode);
  // Two letters are not a three-letter code, even where they would be a valid tag.
  EXPECT_EQ(code_from_iso639_2("en"), kNoLanguageCode);
  EXPECT_EQ(code_from_language_tag("pt-BR"), code("pt"));
  // A tag whose language has three letters and no two-letter form gives no code; it must not be
  // cut to its first two letters.
  EXPECT_EQ(code_from_language_tag("gsw"), kNoLanguageCode);
  EXPECT_EQ(code_from_language_tag("nb"), code("no"));
  EXPECT_EQ(code_from_language_tag("und"), kNoLanguageCode);
  EXPECT_EQ(code_from_language_tag("1a"), kNoLanguageCode);
  EXPECT_EQ(code_from_language_tag(""), kNoLanguageCode);
  EXPECT_STREQ(iso639_2_of(code("de")), "ger");
  // "iw" is the older code for Hebrew. It still finds "heb", although the loop below expects "heb"
  // to come back as "he".
  EXPECT_STREQ(iso639_2_of(code("iw")), "heb");
  EXPECT_STREQ(iso639_2_of(code("no")), "nor");
  EXPECT_STREQ(iso639_2_of(kNoLanguageCode), "und");
  // Every code the table names with a three-letter form comes back as itself.
  for (const char* two : {"en", "fr", "es", "it", "ja", "ko", "ru", "sv", "fi", "nl", "pl", "he", "yi", "zu"}) {
    EXPECT_EQ(code_from_iso639_2(iso639_2_of(code(two))), code(two)) << two;
  }
}

// A variable-length number states its length by the position of the first set bit, and that bit is
// not part of the value.
TEST(EbmlReader, VintsKeepTheirLengthAndUnknownMarks) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint64_t value;
    int length;
    // Set when all the value bits are 1, the pattern EBML reserves for an unknown size. The value
    // itself is still given.
    bool all_ones;
  };
  // 0x81 is the marker and 1; 0x40 0x02 has its marker one bit lower, so it takes two bytes and is
  // worth 2. The failures are a first byte without a marker, a two-byte number with one byte
  // present, and no input at all.
  const Case cases[] = {
      {{0x81}, true, 1, 1, false},
      {{0xFF}, true, 0x7F, 1, true},
      {{0x40, 0x02}, true, 2, 2, false},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, (uint64_t{1} << 56) - 1, 8, true},
      {{0x00, 0x81}, false, 0, 0, false},
      {{0x40}, false, 0, 0, false},
      {{}, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    ebml::Vint v;
    ASSERT_EQ(ebml::read_vint(ByteView(c.bytes.data(), c.bytes.size()), 8, &v), c.ok);
    // After a failed read the contents of `v` are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.length, c.length);
    EXPECT_EQ(v.all_ones, c.all_ones);
  }
  ebml::Vint four;
  const Bytes five_byte_id = {0x08, 0, 0, 0, 1};
  // All five bytes are there, so the refusal comes from the limit of 4 and not from the input
  // running out.
  EXPECT_FALSE(ebml::read_vint(ByteView(five_byte_id.data(), five_byte_id.size()), 4, &four));
}

// Four elements stand back to back, and each header is read from the end() of the one before, so a
// wrong length would upset all the reads that follow.
TEST(EbmlReader, ValuesAreReadWithinTheirElements) {
  const std::string path = testing::temp_dir() + "/values.ebml";
  const Bytes bytes = join({element(0x4489, Bytes{0x40, 0x49, 0x0F, 0xDB}),  // float 3.1415927
                            element(0xFB, Bytes{0xFF, 0x38}),                // signed -200
                            element(0x86, Bytes{'S', '_', 'X', 0, 'Y'}),     // text to the zero byte
                            element(0x63A2, Bytes(100, 9))});
  testing::write_file(path, bytes);
  ebml::Reader r;
  ASSERT_TRUE(r.open(path).ok());
  Result<ebml::ElementHeader> f = r.read_header(0, r.file_size());
  ASSERT_TRUE(f.ok());
  EXPECT_FLOAT_EQ(static_cast<float>(*r.read_float(*f)), 3.1415927f);
  Result<ebml::ElementHeader> s = r.read_header(f->end(), r.file_size());
  // The two bytes 0xFF38 are 65336 unsigned. Extending the sign gives 65336 - 65536 = -200.
  EXPECT_EQ(*r.read_signed(*s), -200);
  Result<ebml::ElementHeader> t = r.read_header(s->end(), r.file_size());
  // The element holds five bytes, within the limit of 16, but the text stops at the zero byte and
  // the Y after it is left out.
  EXPECT_EQ(*r.read_string(*t, 16), "S_X");
  Result<ebml::ElementHeader> b = r.read_header(t->end(), r.file_size());
  EXPECT_EQ(r.read_binary(*b, 100)->size(), 100u);
  // The limit is inclusive: 100 bytes pass at 100, while 99 refuses the element instead of
  // shortening it.
  EXPECT_FALSE(r.read_binary(*b, 99).ok());
  // An integer has at most 8 bytes, so an element of 100 cannot be read as one.
  EXPECT_FALSE(r.read_unsigned(*b).ok());
  // A bound inside the element refuses it.
  Result<ebml::ElementHeader> cut = r.read_header(b->offset, b->end() - 1);
  ASSERT_FALSE(cut.ok());
  // The error names the start of the element that does not fit, not the bound it ran past.
  EXPECT_EQ(cut.error().offset, b->offset);
}

}  // namespace
}  // namespace norvix
