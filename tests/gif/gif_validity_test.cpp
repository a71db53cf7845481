// Exported containers checked by others: Pillow (frames, boxes, durations, local colours,
// pixels) and giflib's giftext. Native only: the tools are Linux programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gif/gif_writer.h"
#include "source/gif/gif_subpicture_source.h"
#include "tests/support/gif_fixtures.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::language;
using testing::make_picture;
using testing::PictureSource;

#ifndef _WIN32
// Runs the command through the shell, so shell built-ins such as "command -v" work too. Its output
// is thrown away and only exit status 0 counts as available.
bool tool_available(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
#endif

// The high byte is the first letter: 0x656E gives "en". The container stores the two bytes the
// other way round.
std::string letters(uint16_t code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

// What check_gif.py compares the file with, for the streams exported.
std::string expectation(PictureSource& source, const std::vector<int>& streams) {
  // Builds the JSON by hand. Frames follow the order of streams and then of pictures within each
  // stream, not start times: with {0, 1}, the picture at 1200 ms comes after the one at 6000 ms.
  std::ostringstream out;
  out << "{\"width\":" << source.video_width << ",\"height\":" << source.video_height
      << ",\"fps\":" << source.frame_rate << ",\"languages\":[";
  for (size_t i = 0; i < streams.size(); ++i) {
    out << (i ? "," : "") << "\"" << letters(source.language_codes[static_cast<size_t>(streams[i])]) << "\"";
  }
  out << "],\"frames\":[";
  // Kept outside both loops so that the comma is also right between the last picture of one stream
  // and the first of the next.
  bool first = true;
  for (int k : streams) {
    for (size_t i = 0; i < source.pictures[k].size(); ++i) {
      const testing::TestPicture& p = source.pictures[k][i];
      int transparent = -1;
      for (int j = 0; j < 4; ++j) {
        // The high nibble is the contrast. A later match overwrites an earlier one, so the highest
        // index wins: {0x00, 0xF8, 0xF9, 0x0A} gives 3. With no match, -1 becomes null.
        if ((p.colors[static_cast<size_t>(j)] >> 4) == 0) transparent = j;
      }
      // The box's right and bottom edges are exclusive: a 600 x 80 picture at 60, 450 gives 60,
      // 450, 660, 530. GIF delays count hundredths of a second, so 2999 ms is expected as 2990.
      out << (first ? "" : ",") << "{\"start\":" << source.entries[static_cast<size_t>(k)][i].start_ms << ",\"box\":["
          << p.left << "," << p.top << "," << p.left + p.width << "," << p.top + p.height
          << "],\"duration\":" << (p.duration_ms / 10) * 10
          << ",\"transparency\":" << (transparent < 0 ? "null" : std::to_string(transparent)) << ",\"colors\":["
          << int{p.colors[0]} << "," << int{p.colors[1]} << "," << int{p.colors[2]} << "," << int{p.colors[3]}
          << "],\"local\":[";
      for (int j = 0; j < 4; ++j) {
        // The low nibble picks the palette entry, stored as 0xRRGGBB: colour 0xF8 uses entry 8.
        uint32_t c = source.palette[p.colors[static_cast<size_t>(j)] & 0x0F];
        out << (j ? "," : "") << "[" << ((c >> 16) & 0xFF) << "," << ((c >> 8) & 0xFF) << "," << (c & 0xFF) << "]";
      }
      out << "],\"pixels\":\"";
      static const char hex[] = "0123456789abcdef";
      // Two hex digits for each pixel, row after row, without separators.
      for (uint8_t v : p.pixels) out << hex[v >> 4] << hex[v & 15];
      out << "\"}";
      first = false;
    }
  }
  out << "]}";
  return out.str();
}

class GifValidity : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "Pillow and giftext run natively";
#else
    // A skip returns from SetUp and the test body does not run. The probe names the same
    // interpreter by full path as check() does, so Pillow is looked for where it will be used.
    if (!tool_available("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "Pillow for /usr/bin/python3 is missing";
    if (!tool_available("command -v giftext")) GTEST_SKIP() << "giftext (giflib-tools) is missing";
#endif
    dir = testing::temp_dir();
    source.language_codes = {language("en"), language("de")};
    // Stream 0: a picture that fills the string table several times (a clear code mid-stream),
    // a single pixel, a single row, a single column. Stream 1: text-like pictures.
    source.add(0, 1000, make_picture(0, 300, 720, 200, {0xF0, 0xF1, 0xF2, 0xF3}, 2999));
    source.add(0, 4000, make_picture(359, 287, 1, 1, {0xF4, 0xF5, 0xF6, 0xF7}, 40));
    source.add(0, 4500, make_picture(0, 575, 720, 1, {0x00, 0xF1, 0xF2, 0xF3}, 1000));
    // This column ends exactly at the right and bottom edges of the 720 x 576 canvas. Colour 0x01
    // has no contrast, so pixel value 1 is the transparent one here.
    source.add(0, 6000, make_picture(719, 0, 1, 576, {0xF0, 0x01, 0xF2, 0xF3}, 500));
    source.add(1, 1200,
               make_picture(60, 450, 600, 80, {0x00, 0xF8, 0xF9, 0x0A}, 3000, testing::text_pixels(600, 80, 3)));
    source.add(1, 5200,
               make_picture(100, 480, 520, 60, {0x00, 0xFE, 0xFD, 0xFC}, 2500, testing::text_pixels(520, 60, 4)));
  }

  // Both checks over one export; their messages go into the failure.
  void check(const std::string& gif, const std::string& expected_json, size_t pictures) {
    std::string json_path = gif + ".json";
    // The temporary stream closes at the end of this statement, so the JSON is complete on disk
    // before the script starts.
    std::ofstream(json_path) << expected_json;
    std::string log = gif + ".log";
    std::string script = std::string(NORVIX_SOURCE_DIR) + "/tests/gif/check_gif.py";
    int status =
        std::system(("/usr/bin/python3 " + script + " " + gif + " " + json_path + " >" + log + " 2>&1").c_str());
    // A nonfatal check, so giftext still runs when the Pillow script has failed.
    EXPECT_EQ(status, 0) << read_text(log);
    std::string text_log = gif + ".giftext";
    // -p makes giflib decode every picture's LZW data too.
    status = std::system(("giftext -p " + gif + " >" + text_log + " 2>&1").c_str());
    std::string text = read_text(text_log);
    // Only the last 2000 characters are shown: a log of 5000 starts at 3000, a shorter one is
    // shown whole.
    EXPECT_EQ(status, 0) << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    EXPECT_EQ(text.find("GIF-LIB error"), std::string::npos)
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    size_t images = 0;
    // Searching on from at + 1 keeps the same match from being counted twice.
    for (size_t at = text.find("Image #"); at != std::string::npos; at = text.find("Image #", at + 1)) ++images;
    EXPECT_EQ(images, pictures);
  }

  // A file that cannot be opened reads as an empty string, which then counts as no images.
  static std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir;
  PictureSource source;
};

TEST_F(GifValidity, AllLanguagesOpenInPillowAndGiftext) {
  ASSERT_TRUE(save_gif(source, dir + "/all.gif", true));
  check(dir + "/all.gif", expectation(source, {0, 1}), 6);
}

TEST_F(GifValidity, TheSelectedLanguageOpensInPillowAndGiftext) {
  // With false as its last argument, save_gif exports just the selected stream, so this selection
  // must match the {1} given to expectation().
  source.select_substream(1);
  ASSERT_TRUE(save_gif(source, dir + "/de.gif", false));
  check(dir + "/de.gif", expectation(source, {1}), 2);
}

// Another encoder's code streams (Pillow's) in a container: our decoder gives its pixels.
TEST_F(GifValidity, CodeStreamsOfAnotherEncoderDecode) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<uint8_t> pixels;
  };
  const Case cases[] = {
      {"noise that fills the table", 400, 150, testing::noise_pixels(400 * 150, 11)},
      {"text", 600, 80, testing::text_pixels(600, 80, 5)},
      {"one pixel", 1, 1, {3}},
      {"one row", 720, 1, testing::noise_pixels(720, 12)},
  };
  for (const Case& c : cases) {
    const std::string raw = dir + "/pixels.raw", gif = dir + "/pillow.gif";
    testing::write_file(raw, c.pixels);
    // Mode P takes the raw bytes as palette indices. Without optimization Pillow does not renumber
    // them, and without interlacing the rows stay in order, so the decoded values can be compared
    // directly with the input.
    const std::string script =
        "from PIL import Image; import sys\n"
        "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
        "im = Image.frombytes('P', (w, h), open(sys.argv[3], 'rb').read())\n"
        "im.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])\n"
        "im.save(sys.argv[4], optimize=False, interlace=False)\n";
    std::ofstream(dir + "/encode.py") << script;
    // Must be fatal: the file names are reused in each round, so after a failed run the previous
    // case's GIF could be read instead.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/encode.py " + std::to_string(c.width) + " " +
                           std::to_string(c.height) + " " + raw + " " + gif)
                              .c_str()),
              0)
        << c.what;
    std::vector<testing::GifBlock> blocks = testing::walk_blocks(testing::read_file(gif));
    const testing::GifBlock* image = nullptr;
    for (const testing::GifBlock& b : blocks) {
      // Points into blocks, which must stay unchanged while image is in use. The last image block
      // wins.
      if (b.kind == testing::GifBlock::kImage) image = &b;
    }
    ASSERT_NE(image, nullptr) << c.what;
    testing::ContainerBuilder container;
    container.header().frame_rate(25.0f).language_comment(language("en"));
    container.time_comment("00000000").color_comment({0, 0xF1, 0xF2, 0xF3}).graphic_control(100);
    // The code stream is copied together with its own minimum code size, since the clear code and
    // first code width depend on it: size 8 means clear code 256 and 9-bit codes.
    container.image(0, 0, c.width, c.height, image->min_code_size).sub_blocks(image->lzw).trailer();
    const std::string path = dir + "/container.gif";
    testing::write_file(path, container.data);
    GifSubpictureSource source(path, 0, nullptr);
    ASSERT_EQ(source.entries[0].size(), 1u) << c.what;
    // Decoding puts its result into source.image, which the comparison below reads.
    ASSERT_TRUE(source.decode(0)) << c.what;
    EXPECT_TRUE(source.image.pixels == c.pixels) << c.what << " (minimum code size " << image->min_code_size << ")";
  }
}

}  // namespace
}  // namespace norvix
