// GifSubpictureSource: containers written by save_gif read back, hand-made and damaged ones.
#include "source/gif/gif_subpicture_source.h"

#include <gtest/gtest.h>

#include <functional>

#include "source/gif/gif_picture_coders.h"
#include "gif/gif_writer.h"
#include "tests/support/gif_fixtures.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::Code;
using testing::ContainerBuilder;
using testing::language;
using testing::make_picture;
using testing::PictureSource;
using testing::read_file;
using testing::temp_dir;
using testing::TestPicture;

// Each container of a test gets a file of its own: earlier sources may still hold theirs open.
// `folder`: the test's own, when it made one already.
std::string write_container(const std::vector<uint8_t>& bytes, const std::string& folder = "") {
  static int serial = 0;
  static std::string dir;
  static std::string test;
  std::string current = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (!folder.empty()) {
    test = current;
    dir = folder;
  } else if (current != test) {
    test = current;
    dir = temp_dir();
  }
  std::string path = dir + "/c" + std::to_string(++serial) + ".gif";
  testing::write_file(path, bytes);
  return path;
}

// A source with three languages of pictures that cover the codec's corners: big enough to
// fill the string table, a single pixel, a single row and column, text-like strokes.
void fill_three_languages(PictureSource* source) {
  source->language_codes = {language("en"), language("de"), language("fr")};
  source->frame_rate = 29.97f;
  source->add(0, 1000, make_picture(0, 400, 720, 100, {0x00, 0xF1, 0xF2, 0xF3}, 2999));
  source->add(0, 5000, make_picture(359, 287, 1, 1, {0x00, 0x81, 0x92, 0xA3}, 40));
  source->add(0, 7000, make_picture(0, 575, 720, 1, {0x0F, 0xF0, 0x12, 0xE3}, 1000));
  source->add(1, 1500, make_picture(30, 20, 1, 50, {0x00, 0xF5, 0xF6, 0xF7}, 1234));
  source->add(1, 2500,
              make_picture(60, 450, 600, 80, {0x00, 0xF8, 0xF9, 0x0A}, 3000, testing::text_pixels(600, 80, 3)));
  source->add(2, -40, make_picture(0, 0, 16, 16, {0xF0, 0xF1, 0xF2, 0xF3}, 655370));
}

void expect_same_picture(const SubpictureImage& image, const TestPicture& p, const std::string& what) {
  EXPECT_EQ(image.left, p.left) << what;
  EXPECT_EQ(image.top, p.top) << what;
  EXPECT_EQ(image.right, p.left + p.width) << what;
  EXPECT_EQ(image.bottom, p.top + p.height) << what;
  EXPECT_EQ(image.colors, p.colors) << what;
  // To the millisecond, also beyond what the graphic control delay holds.
  EXPECT_EQ(image.duration_ms, p.duration_ms) << what;
  EXPECT_TRUE(image.pixels == p.pixels) << what;
}

TEST(GifSubpictureSource, ReadsBackWhatSaveGifWrote) {
  PictureSource written;
  fill_three_languages(&written);
  std::string dir = temp_dir();
  ASSERT_TRUE(save_gif(written, dir + "/all.gif", true));

  GifSubpictureSource read(dir + "/all.gif", 0, nullptr);
  EXPECT_EQ(read.video_width, 720);
  EXPECT_EQ(read.video_height, 576);
  EXPECT_EQ(read.frame_rate, 29.97f);
  EXPECT_EQ(read.palette, written.palette);
  EXPECT_EQ(read.language_codes, written.language_codes);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(read.entries[static_cast<size_t>(k)].size(), written.entries[static_cast<size_t>(k)].size()) << k;
    read.select_substream(k);
    for (size_t i = 0; i < read.entries[static_cast<size_t>(k)].size(); ++i) {
      std::string what = "stream " + std::to_string(k) + " entry " + std::to_string(i);
      EXPECT_EQ(read.entries[static_cast<size_t>(k)][i].start_ms, written.entries[static_cast<size_t>(k)][i].start_ms)
          << what;
      ASSERT_TRUE(read.decode(static_cast<int>(i))) << what;
      EXPECT_EQ(read.image.decoded_entry, static_cast<int>(i));
      expect_same_picture(read.image, written.pictures[k][i], what);
    }
  }
  for (size_t k = 3; k < 32; ++k) EXPECT_TRUE(read.entries[k].empty());

  // Exported again, the GIF source gives the very same file.
  read.select_substream(1);
  ASSERT_TRUE(save_gif(read, dir + "/again.gif", true));
  EXPECT_EQ(read_file(dir + "/again.gif"), read_file(dir + "/all.gif"));
  EXPECT_EQ(read.selected_substream(), 1);
}

TEST(GifSubpictureSource, OneExportedStreamBecomesStreamZero) {
  PictureSource written;
  written.language_codes = {language("en"), language("de"), language("fr"),
                            language("es"), language("it"), language("nl")};
  written.add(5, 300, make_picture(5, 6, 7, 8, {0x00, 0xF1, 0xF2, 0xF3}, 100));
  written.add(5, 900, make_picture(9, 9, 9, 9, {0x00, 0xF1, 0xF2, 0xF3}, 200));
  written.select_substream(5);
  std::string path = temp_dir() + "/nl.gif";
  ASSERT_TRUE(save_gif(written, path, false));
  GifSubpictureSource read(path, 0, nullptr);
  EXPECT_EQ(read.language_codes, (std::vector<uint16_t>{language("nl")}));
  ASSERT_EQ(read.entries[0].size(), 2u);
  EXPECT_EQ(read.entries[0][1].start_ms, 900);
  ASSERT_TRUE(read.decode(1));
  expect_same_picture(read.image, written.pictures[5][1], "entry 1");
}

TEST(GifSubpictureSource, DecodeReadsOnlyWhenThePictureChanges) {
  PictureSource written;
  fill_three_languages(&written);
  std::string path = temp_dir() + "/all.gif";
  ASSERT_TRUE(save_gif(written, path, true));
  GifSubpictureSource read(path, 0, nullptr);

  EXPECT_FALSE(read.decode(-1));
  EXPECT_FALSE(read.decode(3));  // the entry count
  EXPECT_EQ(read.image.decoded_entry, -1);

  ASSERT_TRUE(read.decode(1));
  int64_t after_first = read.position();
  read.seek(0, 0);
  ASSERT_TRUE(read.decode(1));  // the same entry again: nothing is read
  EXPECT_EQ(read.position(), 0);
  ASSERT_TRUE(read.decode(0));
  ASSERT_TRUE(read.decode(1));  // read again after another entry
  EXPECT_EQ(read.position(), after_first);

  // Another stream, same entry number: its own picture.
  read.select_substream(1);
  ASSERT_TRUE(read.decode(1));
  expect_same_picture(read.image, written.pictures[1][1], "stream 1 entry 1");
}

TEST(GifSubpictureSource, FilesOfAnotherKindGiveAnEmptySource) {
  ContainerBuilder gif87;
  gif87.header()
      .language_comment(language("en"))
      .picture("00000000", {0, 0xF1, 0xF2, 0xF3}, 10, 0, 0, 2, 2, {1, 2, 3, 0})
      .trailer();
  gif87.data[4] = '7';         // "GIF87a"
  ContainerBuilder big_table;  // a global table of 256 colours
  big_table.header(720, 576, 0xB7).language_comment(language("en")).trailer();
  ContainerBuilder no_table;
  no_table.header(720, 576, 0x33).language_comment(language("en")).trailer();
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"GIF87a", gif87.data},
      {"256 global colours", big_table.data},
      {"no global table", no_table.data},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const auto& [what, bytes] : cases) {
    const std::string path = write_container(bytes);
    GifSubpictureSource source(path, 0, nullptr);
    // The parse says which file and what: the header is not one of a subtitle container.
    ASSERT_FALSE(source.load_status()) << what;
    EXPECT_EQ(source.load_status().error().file, path) << what;
    EXPECT_EQ(source.load_status().error().offset, 0) << what;
    EXPECT_TRUE(source.language_codes.empty()) << what;
    EXPECT_EQ(source.video_width, 0) << what;
    for (const auto& list : source.entries) EXPECT_TRUE(list.empty()) << what;
    EXPECT_FALSE(source.decode(0)) << what;
    EXPECT_FALSE(GifSubpictureSource::is_container(write_container(bytes))) << what;
  }
  GifSubpictureSource missing(write_container({}) + ".missing", 0, nullptr);
  ASSERT_FALSE(missing.load_status());
  EXPECT_EQ(missing.load_status().error().what, "cannot open the file");
  EXPECT_TRUE(missing.language_codes.empty());
  EXPECT_TRUE(missing.files().empty());
}

TEST(GifSubpictureSource, ExtensionsOfOtherKindsBetweenPicturesAreSkipped) {
  const std::vector<uint8_t> a = {1, 2, 3, 0, 1, 2}, b = {3, 3, 3, 3, 2, 1};
  ContainerBuilder c;
  c.header().frame_rate(25.0f).language_comment(language("en"));
  c.picture("00000100", {0, 0xF1, 0xF2, 0xF3}, 10, 0, 0, 3, 2, a);
  // An application extension with two sub-blocks, a plain-text extension and a longer comment.
  c.bytes({0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  c.bytes({0x21, 0x01, 2, 0x3B, 0x2C, 0});  // bytes of other blocks inside sub-blocks
  c.bytes({0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
  c.picture("00000200", {0, 0xF1, 0xF2, 0xF3}, 20, 5, 5, 2, 3, b);
  c.trailer();
  GifSubpictureSource source(write_container(c.data), 0, nullptr);
  ASSERT_EQ(source.entries[0].size(), 2u);
  EXPECT_EQ(source.entries[0][1].start_ms, 200);
  ASSERT_TRUE(source.decode(1));
  EXPECT_EQ(source.image.pixels, b);
  EXPECT_EQ(source.image.duration_ms, 200);
  ASSERT_TRUE(source.decode(0));
  EXPECT_EQ(source.image.pixels, a);
}

TEST(GifSubpictureSource, TheLocalTableOverwritesTheColoursItNames) {
  ContainerBuilder c;
  c.header().language_comment(language("en"));
  c.picture("00000000", {0x07, 0xF9, 0x1C, 0x34}, 10, 0, 0, 2, 2, {0, 1, 2, 3});
  c.trailer();
  GifSubpictureSource source(write_container(c.data), 0, nullptr);
  EXPECT_EQ(source.palette[7], 0x070E15u);  // global entry 7 = (7, 14, 21)
  // Read as a unit, the picture changes neither what is shown nor its colours.
  ASSERT_TRUE(source.read_unit(0));
  EXPECT_EQ(source.image.decoded_entry, -1);
  EXPECT_EQ(source.picture_palette()[7], 0x070E15u);
  ASSERT_TRUE(source.decode(0));
  // The builder's local colours are (0x40 + j, 0x50 + j, 0x60 + j) for j = 0..3.
  EXPECT_EQ(source.palette[7], 0x405060u);
  EXPECT_EQ(source.palette[9], 0x415161u);
  EXPECT_EQ(source.palette[12], 0x425262u);
  EXPECT_EQ(source.palette[4], 0x435363u);
  EXPECT_EQ(source.palette[5], 0x050A0Fu);  // untouched
}

// Codes of single roots after a clear, with the decoder's widths, then the end code.
std::vector<uint8_t> roots_stream(const std::vector<int>& roots) {
  std::vector<Code> codes{{4, 3}};
  int width = 3, next_code = 6;
  for (size_t i = 0; i < roots.size(); ++i) {
    codes.push_back({roots[i], width});
    if (i > 0 && next_code < 4097) ++next_code;
    if (next_code >= (1 << width) && width < 12) ++width;
  }
  codes.push_back({5, width});
  return testing::pack_codes(codes);
}

TEST(GifSubpictureSource, DamagedContainersKeepThePicturesBeforeTheDamage) {
  const std::array<uint8_t, 4> colors = {0x00, 0xF1, 0xF2, 0xF3};
  const std::vector<uint8_t> first = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};  // 6 x 2
  auto good = [&](int width = 720, int height = 576) {
    ContainerBuilder c;
    c.header(width, height).frame_rate(25.0f).language_comment(language("en"));
    c.picture("00001000", colors, 150, 10, 20, 6, 2, first);
    return c;
  };
  // A second picture of 4 x 2 whose LZW data (with its stated minimum code size) is given.
  auto second = [&](ContainerBuilder c, const std::vector<uint8_t>& lzw, int min_code_size = 2, int w = 4, int h = 2) {
    c.time_comment("00002000").color_comment(colors).graphic_control(100).image(30, 40, w, h, min_code_size);
    return c.sub_blocks(lzw).trailer();
  };
  const std::vector<uint8_t> pixels8 = {3, 2, 1, 0, 0, 1, 2, 3};
  const std::vector<uint8_t> lzw8 = testing::lzw_bytes(pixels8);

  struct Case {
    const char* what;
    std::function<ContainerBuilder()> build;
    size_t entries;  // of stream 0
    bool second_decodes;
    std::vector<uint8_t> second_pixels;  // checked when not empty
  };
  const std::vector<Case> cases = {
      {"valid", [&] { return second(good(), lzw8); }, 2, true, pixels8},
      {"0 x 0 screen", [&] { return second(good(0, 0), lzw8); }, 2, true, pixels8},
      {"65535 x 65535 screen", [&] { return second(good(65535, 65535), lzw8); }, 2, true, pixels8},
      {"picture outside the screen", [&] { return second(good(16, 16), lzw8); }, 2, true, pixels8},
      // A descriptor with no room for the eight pixels its data holds.
      {"zero width", [&] { return second(good(), lzw8, 2, 0, 2); }, 2, false, {}},
      {"zero height", [&] { return second(good(), lzw8, 2, 4, 0); }, 2, false, {}},
      {"picture of 65535 x 65535", [&] { return second(good(), lzw8, 2, 65535, 65535); }, 2, false, {}},
      {"sub-blocks without a terminator",
       [&] {
         ContainerBuilder c = good();
         c.time_comment("00002000").color_comment(colors).graphic_control(100).image(30, 40, 4, 2);
         return c.sub_blocks(lzw8, false).trailer();
       },
       1,
       false,
       {}},
      {"cut inside a sub-block",
       [&] {
         ContainerBuilder c = second(good(), lzw8);
         c.data.resize(c.data.size() - 4);
         return c;
       },
       1,
       false,
       {}},
      {"graphic control extension shorter than 4",
       [&] {
         ContainerBuilder c = good();
         c.time_comment("00002000").color_comment(colors).bytes({0x21, 0xF9, 2, 0x09, 0x2B, 0}).image(30, 40, 4, 2);
         return c.sub_blocks(lzw8).trailer();
       },
       2, true, pixels8},
      {"empty comment",
       [&] {
         ContainerBuilder c = good();
         c.bytes({0x21, 0xFE, 0});
         return second(c, lzw8);
       },
       2, true, pixels8},
      {"no image", [&] { return good().trailer(); }, 1, false, {}},
      {"no trailer",
       [&] {
         ContainerBuilder c = second(good(), lzw8);
         c.data.pop_back();
         return c;
       },
       2, true, pixels8},
      // LZW streams stated with minimum code sizes the table cannot hold decode to nothing
      // (transparent); sizes it can hold decode to something bounded, or to too many pixels, which is refused.
      {"min code size 0", [&] { return second(good(), lzw8, 0); }, 2, true, std::vector<uint8_t>(8, 0)},
      {"min code size 1", [&] { return second(good(), lzw8, 1); }, 2, false, {}},  // read so, it holds too many pixels
      {"min code size 9", [&] { return second(good(), lzw8, 9); }, 2, true, {}},
      {"min code size 11", [&] { return second(good(), lzw8, 11); }, 2, true, {}},
      {"min code size 12", [&] { return second(good(), lzw8, 12); }, 2, true, std::vector<uint8_t>(8, 0)},
      {"min code size 255", [&] { return second(good(), lzw8, 255); }, 2, true, std::vector<uint8_t>(8, 0)},
      {"full table without a clear code",
       [&] {
         std::vector<int> roots(4200);
         for (size_t i = 0; i < roots.size(); ++i) roots[i] = static_cast<int>(i % 4);
         return second(good(), roots_stream(roots), 2, 70, 60);
       },
       2, true,
       [] {
         std::vector<uint8_t> v(4200);
         for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i % 4);
         return v;
       }()},
      {"code above the next free code right after a clear",
       [&] {
         return second(good(), testing::pack_codes({{4, 3}, {2, 3}, {7, 3}, {5, 3}}));
       },
       2,
       true,
       {2, 2, 2, 0, 0, 0, 0, 0}},
      {"first code not a clear code",
       [&] {
         return second(good(), testing::pack_codes({{1, 3}, {2, 3}, {5, 3}}));
       },
       2,
       true,
       {1, 2, 0, 0, 0, 0, 0, 0}},
      // A code stream with more pixels than its descriptor states is damage: refused.
      {"more pixels than the picture holds",
       [&] { return second(good(), testing::lzw_bytes(testing::noise_pixels(100, 9)), 2, 4, 2); },
       2,
       false,
       {}},
      {"one pixel more than the picture holds",
       [&] { return second(good(), testing::lzw_bytes(testing::noise_pixels(9, 9)), 2, 4, 2); },
       2,
       false,
       {}},
      {"exactly the picture's pixels",
       [&] { return second(good(), testing::lzw_bytes(testing::noise_pixels(8, 9)), 2, 4, 2); }, 2, true,
       testing::noise_pixels(8, 9)},
      {"fewer pixels than the picture holds",
       [&] {
         return second(good(), testing::lzw_bytes({3, 3, 1}));
       },
       2,
       true,
       {3, 3, 1, 0, 0, 0, 0, 0}},
      // Foreign data with a larger code size: values above 3 are transparent.
      {"pixel values above 3",
       [&] {
         return second(good(), testing::lzw_bytes({7, 1, 4, 3, 5, 2, 6, 0}, 3), 3);
       },
       2,
       true,
       {0, 1, 0, 3, 0, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    GifSubpictureSource source(write_container(c.build().data), 0, nullptr);
    ASSERT_EQ(source.entries[0].size(), c.entries) << c.what;
    ASSERT_TRUE(source.decode(0)) << c.what;
    EXPECT_EQ(source.image.pixels, first) << c.what;
    EXPECT_EQ(source.image.duration_ms, 1500) << c.what;
    EXPECT_FALSE(source.image.forced) << c.what << ": containers without the timing extension hold no forced units";
    if (c.entries < 2) continue;
    EXPECT_EQ(source.decode(1).ok(), c.second_decodes) << c.what;
    const SubpictureImage& image = source.image;
    EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.width()) * static_cast<size_t>(image.height())) << c.what;
    for (uint8_t p : image.pixels) ASSERT_LE(p, 3) << c.what;
    if (!c.second_decodes) {
      // A picture that does not decode leaves the one before it in place.
      EXPECT_EQ(image.decoded_entry, 0) << c.what;
      EXPECT_EQ(image.pixels, first) << c.what;
      continue;
    }
    if (!c.second_pixels.empty()) {
      std::vector<uint8_t> expected = c.second_pixels;
      expected.resize(image.pixels.size(), 0);
      EXPECT_EQ(image.pixels, expected) << c.what;
    }
    // The picture before the damage is still there.
    ASSERT_TRUE(source.decode(0)) << c.what;
    EXPECT_EQ(source.image.pixels, first) << c.what;
  }
}

// The decoder never writes past the picture it was given room for, however many pixels the code
// stream holds: bytes after the picture in the same buffer keep what they held, and a stream
// with more pixels than the picture is reported as such.
TEST(GifSubpictureSource, TheDecoderStopsAtThePicturesEndAndSaysSo) {
  constexpr uint8_t kGuard = 0xEE;
  const struct {
    size_t pixels_in_stream;
    bool overflowed;
  } cases[] = {{7, false}, {8, false}, {9, true}, {100, true}, {5000, true}};
  for (const auto& c : cases) {
    ContainerBuilder blocks;
    blocks.sub_blocks(testing::lzw_bytes(testing::noise_pixels(c.pixels_in_stream, 3)));
    MultiFileStream stream;
    ASSERT_TRUE(stream.add_file(write_container(blocks.data)));
    SubpictureImage image;
    image.right = 4;  // 4 x 2: room for 8 pixels, then the guard bytes
    image.bottom = 2;
    image.pixels.assign(24, kGuard);
    GifPictureDecoder decoder(stream, image);
    static_cast<void>(decoder.decompress(kGifMinCodeSize));  // what it wrote is checked below
    EXPECT_EQ(decoder.overflowed(), c.overflowed) << c.pixels_in_stream;
    const std::vector<uint8_t> noise = testing::noise_pixels(c.pixels_in_stream, 3);
    for (size_t i = 0; i < 8 && i < noise.size() && !c.overflowed; ++i) EXPECT_EQ(image.pixels[i], noise[i]) << i;
    for (size_t i = 8; i < image.pixels.size(); ++i)
      ASSERT_EQ(image.pixels[i], kGuard) << c.pixels_in_stream << " at " << i;
  }
}

TEST(GifSubpictureSource, PicturesWithoutAStreamAreNotRecorded) {
  const std::array<uint8_t, 4> colors = {0x00, 0xF1, 0xF2, 0xF3};
  ContainerBuilder c;
  c.header();
  c.picture("00000001", colors, 10, 0, 0, 1, 1, {1});  // before any language comment
  for (int k = 0; k < 34; ++k) {
    c.language_comment(static_cast<uint16_t>(0x6100 + k));
    c.picture("00000002", colors, 10, 0, 0, 1, 1, {static_cast<uint8_t>(k % 4)});
  }
  c.trailer();
  GifSubpictureSource source(write_container(c.data), 0, nullptr);
  ASSERT_EQ(source.language_codes.size(), 32u);
  EXPECT_EQ(source.language_codes[31], 0x6100 + 31);
  for (size_t k = 0; k < 32; ++k) {
    ASSERT_EQ(source.entries[k].size(), 1u) << k;  // the 33rd and 34th groups add nothing
  }
  source.select_substream(31);
  ASSERT_TRUE(source.decode(0));
  EXPECT_EQ(source.image.pixels, (std::vector<uint8_t>{31 % 4}));
}

TEST(GifSubpictureSource, ACutInsideTheThirdPictureKeepsTheFirstTwo) {
  PictureSource written;
  written.language_codes = {language("en")};
  for (int i = 0; i < 4; ++i) written.add(0, 1000 * i, make_picture(0, 0, 300, 100, {0, 0xF1, 0xF2, 0xF3}, 500));
  std::string dir = temp_dir();
  ASSERT_TRUE(save_gif(written, dir + "/four.gif", true));
  std::vector<uint8_t> bytes = read_file(dir + "/four.gif");
  // Find the third image separator and cut 300 bytes into its data.
  size_t images = 0, cut = 0;
  for (const testing::GifBlock& b : testing::walk_blocks(bytes)) images += b.kind == testing::GifBlock::kImage;
  ASSERT_EQ(images, 4u);
  GifSubpictureSource whole(dir + "/four.gif", 0, nullptr);
  ASSERT_EQ(whole.entries[0].size(), 4u);
  EXPECT_TRUE(whole.load_status()) << whole.load_status().error().message();
  cut = static_cast<size_t>(whole.entries[0][2].position) + 9 + 10 + 8 + 12 + 300;
  bytes.resize(cut);
  GifSubpictureSource source(write_container(bytes, dir), 0, nullptr);
  ASSERT_EQ(source.entries[0].size(), 2u);
  // The entries before the damage are kept, and the parse says where it ended: in the block
  // of the third picture's image descriptor, after its colour comment.
  ASSERT_FALSE(source.load_status());
  EXPECT_GT(source.load_status().error().offset, whole.entries[0][2].position);
  EXPECT_LT(source.load_status().error().offset, static_cast<int64_t>(cut));
  EXPECT_NE(source.load_status().error().message().find("the file ends inside"), std::string::npos);
  ASSERT_TRUE(source.decode(1));
  EXPECT_EQ(source.image.pixels, written.pictures[0][1].pixels);
}

}  // namespace
}  // namespace norvix
