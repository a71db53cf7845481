/*
 * Runs an external decoder program, parses the words it prints into records, and checks a picture
 * against one of them. Both parsers get the complete output, so the program has ended before the
 * first record is read. Problems are recorded as test failures, and callers still get what was
 * parsed.
 */
#include "tests/oracle/oracle_units.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace norvix::testing {
namespace {
// What the oracle program prints; a failed run fails the test that asked.
std::string oracle_output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return text;
  }
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  // pclose waits for the program and yields its exit status; after a failure the text is still
  // returned.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return text;
}
}  // namespace

std::vector<OracleUnit> run_oracle(const std::vector<std::string>& files) {
  std::string command = NORVIX_DVDSUB_ORACLE;
  for (const std::string& f : files) command += " '" + f + "'";
  std::vector<OracleUnit> units;
  std::istringstream in(oracle_output(command));
  std::string word;
  while (in >> word) {
    EXPECT_EQ(word, "unit");
    OracleUnit u;
    in >> u.substream >> u.pack >> u.pts >> u.start_ms >> u.end_ms >> u.x >> u.y >> u.w >> u.h >> u.forced;
    // An empty rectangle has no pixel word; reading one would swallow the next record's tag.
    if (u.w > 0 && u.h > 0) in >> u.pixels;
    units.push_back(u);
  }
  return units;
}

std::vector<OracleSubtitle> run_oracle_file(const std::string& file) {
  const std::string command = std::string(NORVIX_DVDSUB_ORACLE) + " --file '" + file + "'";
  std::vector<OracleSubtitle> subtitles;
  std::istringstream in(oracle_output(command));
  std::string word, language, pixels;
  int64_t start = 0, end = 0;
  int forced = 0;
  while (in >> word) {
    EXPECT_EQ(word, "sub");
    OracleSubtitle s;
    in >> s.track >> language >> s.time_ms >> start >> end >> s.x >> s.y >> s.w >> s.h >> forced;
    if (s.w > 0 && s.h > 0) in >> pixels;
    in >> word;
    EXPECT_EQ(word, "colors");
    // The base sticks to the stream: without the reset the next record's decimal numbers would be
    // read as hex.
    for (uint32_t& color : s.colors) in >> std::hex >> color >> std::dec;
    subtitles.push_back(s);
  }
  return subtitles;
}

void expect_same_pixels(const SubpictureImage& image, const OracleUnit& expected) {
  EXPECT_GE(expected.x, image.left);
  EXPECT_GE(expected.y, image.top);
  EXPECT_LE(expected.x + expected.w, image.right);
  EXPECT_LE(expected.y + expected.h, image.bottom);
  // The loops index the bitmap by w and h, so its size must fit first. A 0 x 0 rectangle passes,
  // and then our whole picture must be transparent.
  if (expected.pixels.size() != static_cast<size_t>(expected.w) * static_cast<size_t>(expected.h)) {
    ADD_FAILURE() << "the oracle's bitmap has " << expected.pixels.size() << " pixels for " << expected.w << " x "
                  << expected.h;
    return;
  }
  const int width = image.width();
  int differing = 0;
  int opaque_outside = 0;
  for (int y = image.top; y < image.bottom; ++y) {
    for (int x = image.left; x < image.right; ++x) {
      const uint8_t ours = image.pixels[static_cast<size_t>((y - image.top) * width + (x - image.left))];
      const bool inside =
          x >= expected.x && x < expected.x + expected.w && y >= expected.y && y < expected.y + expected.h;
      if (inside) {
        // Each bitmap counts from its own corner: with x 10, y 4 and w 8, point (12, 5) is digit 1
        // * 8 + 2 = 10.
        const char theirs = expected.pixels[static_cast<size_t>((y - expected.y) * expected.w + (x - expected.x))];
        differing += ours != theirs - '0';
      } else {
        // The high nibble is the contrast: 0xF3 counts as visible, 0x03 does not.
        opaque_outside += (image.colors[ours] >> 4) != 0;
      }
    }
  }
  EXPECT_EQ(differing, 0) << "pixels that differ from the oracle's";
  EXPECT_EQ(opaque_outside, 0) << "visible pixels outside the oracle's rectangle";
}

}  // namespace norvix::testing
