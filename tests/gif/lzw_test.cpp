#include "source/gif/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/gif_fixtures.h"

namespace norvix {
namespace {
using testing::Code;
using testing::pack_codes;
using testing::VectorLzwDecoder;
using testing::VectorLzwEncoder;

std::vector<int> decode(const std::vector<uint8_t>& bytes, int min_code_size, size_t capacity = 1 << 20) {
  VectorLzwDecoder decoder(bytes, capacity);
  (void)decoder.decompress(min_code_size);  // the pixels tell what was decoded
  return decoder.pixels;
}

TEST(Lzw, SmallStreamsGiveTheCodesAndBytesOfTheFormat) {
  // b = 2: clear 4, end 5, first free code 6.
  struct Case {
    const char* what;
    std::vector<int> pixels;
    std::vector<Code> codes;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      // The 6 is read before the decoder has made it; the widening to 4 bits follows the
      // third code after the clear.
      {"0 0 0 0 1", {0, 0, 0, 0, 1}, {{4, 3}, {0, 3}, {6, 3}, {0, 3}, {1, 4}, {5, 4}}, {0x84, 0x11, 0x05}},
      // The decoder widens after the 1 and reads the end code from the last four bits.
      {"0 0 0 1", {0, 0, 0, 1}, {{4, 3}, {0, 3}, {6, 3}, {1, 3}, {5, 3}}, {0x84, 0x53}},
      {"a single pixel", {1}, {{4, 3}, {1, 3}, {5, 3}}, {0x4C, 0x01}},
      {"no pixels", {}, {{4, 3}, {5, 3}}, {0x2C}},
  };
  for (const Case& c : cases) {
    VectorLzwEncoder encoder(c.pixels);
    ASSERT_TRUE(encoder.compress(2)) << c.what;
    EXPECT_EQ(encoder.codes, c.codes) << c.what;
    EXPECT_EQ(encoder.bytes(), c.bytes) << c.what;
    EXPECT_EQ(decode(c.bytes, 2), c.pixels) << c.what;
  }
}

TEST(Lzw, PicturesRoundTripAtEveryMinimumCodeSize) {
  struct Case {
    const char* what;
    int min_code_size;
    std::vector<int> pixels;
  };
  auto noise = [](size_t n, int b, uint32_t seed) {
    std::vector<int> out(n);
    for (int& p : out) {
      seed = seed * 1103515245u + 12345u;
      p = static_cast<int>((seed >> 16) % (1u << b));
    }
    return out;
  };
  std::vector<Case> cases = {
      {"one run of 100000", 2, std::vector<int>(100000, 3)},  // strings up to hundreds long
      {"one row of 720", 2, noise(720, 2, 1)},
      {"alternating", 2,
       [] {
         std::vector<int> v(5000);
         for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(i % 2);
         return v;
       }()},
  };
  for (int b = 1; b <= 11; ++b) cases.push_back({"noise", b, noise(30000, b, static_cast<uint32_t>(b))});
  for (const Case& c : cases) {
    VectorLzwEncoder encoder(c.pixels);
    ASSERT_TRUE(encoder.compress(c.min_code_size)) << c.what << " b=" << c.min_code_size;
    for (const Code& code : encoder.codes) ASSERT_LE(code.width, 12);
    EXPECT_EQ(decode(encoder.bytes(), c.min_code_size), c.pixels) << c.what << " b=" << c.min_code_size;
  }
}

TEST(Lzw, AFullTableMakesTheEncoderClearMidStreamInTwelveBits) {
  std::vector<uint8_t> noise = testing::noise_pixels(40000, 7);
  VectorLzwEncoder encoder(std::vector<int>(noise.begin(), noise.end()));
  ASSERT_TRUE(encoder.compress(2));
  std::vector<size_t> clears;
  for (size_t i = 0; i < encoder.codes.size(); ++i) {
    if (encoder.codes[i].code == 4) clears.push_back(i);
  }
  ASSERT_GE(clears.size(), 2u);
  EXPECT_EQ(clears[0], 0u);
  // 4096 - 6 strings after the first clear, each made with one code written before the clear.
  EXPECT_EQ(clears[1], 1u + (4096 - 6) + 1);
  EXPECT_EQ(encoder.codes[clears[1]].width, 12);
  EXPECT_EQ(encoder.codes[clears[1] + 1].width, 3);
  for (const Code& code : encoder.codes) EXPECT_LT(code.code, 4096);
  EXPECT_EQ(decode(encoder.bytes(), 2), std::vector<int>(noise.begin(), noise.end()));
}

// Codes of single roots after one clear, with the widths the decoder expects: every code but
// the first makes a string, until the table is full.
std::vector<Code> roots_after_clear(int b, const std::vector<int>& roots) {
  std::vector<Code> codes{{1 << b, b + 1}};
  int width = b + 1;
  int next_code = (1 << b) + 2;
  for (size_t i = 0; i < roots.size(); ++i) {
    codes.push_back({roots[i], width});
    if (i > 0 && next_code < 4097) ++next_code;
    if (next_code >= (1 << width) && width < 12) ++width;
  }
  return codes;
}

TEST(Lzw, AFullTableWithoutAClearIsFrozenAndStillDecodes) {
  // 4200 codes of the roots 1 2 3 1 2 3 ...: the table fills (4096 - 6 + 1 strings) and
  // stays as it is; code 6 is still "1 2" and code 7 "2 3" afterwards.
  std::vector<int> roots(4200);
  for (size_t i = 0; i < roots.size(); ++i) roots[i] = 1 + static_cast<int>(i % 3);
  std::vector<Code> codes = roots_after_clear(2, roots);
  codes.push_back({6, 12});
  codes.push_back({7, 12});
  codes.push_back({5, 12});
  std::vector<int> expected = roots;
  for (int p : {1, 2, 2, 3}) expected.push_back(p);
  EXPECT_EQ(decode(pack_codes(codes), 2), expected);
}

TEST(Lzw, DamagedStreamsStayBounded) {
  struct Case {
    const char* what;
    int min_code_size;
    std::vector<Code> codes;
    std::vector<int> expected;
  };
  const Case cases[] = {
      // Streams from other encoders that do not begin with a clear code.
      {"no clear code first", 2, {{1, 3}, {2, 3}, {5, 3}}, {1, 2}},
      {"the first code after a clear is the end code", 2, {{4, 3}, {5, 3}, {1, 3}}, {}},
      {"the first code after a clear has no string", 2, {{4, 3}, {7, 3}, {1, 3}}, {}},
      {"a clear code as the second code", 2, {{4, 3}, {1, 3}, {4, 3}, {2, 3}, {5, 3}}, {1, 2}},
      {"clear codes in a row", 2, {{4, 3}, {4, 3}, {4, 3}, {3, 3}, {5, 3}}, {3}},
      // A code above the next free one is read as the next free one: prev + its first pixel.
      {"a code above next_code right after a clear", 2, {{4, 3}, {2, 3}, {7, 3}, {5, 3}}, {2, 2, 2}},
      {"a code far above next_code", 3, {{8, 4}, {1, 4}, {15, 4}, {9, 4}}, {1, 1, 1}},
      // 24 bits, no padding: the data ends where a code would begin.
      {"the data ends before the end code",
       2,
       {{4, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 4}, {3, 4}, {3, 4}},
       {3, 3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(pack_codes(c.codes), c.min_code_size), c.expected) << c.what;
  }
}

TEST(Lzw, MinimumCodeSizesTheTableCannotHoldDecodeNothing) {
  std::vector<uint8_t> stream = testing::lzw_bytes(testing::noise_pixels(5000, 3));
  for (int b : {-1, 0, 12, 13, 255}) {
    VectorLzwDecoder decoder(stream, 100000);
    const Status decoded = decoder.decompress(b);
    ASSERT_FALSE(decoded.ok()) << b;
    EXPECT_NE(decoded.error().what.find(b < 0 ? "ends before the LZW minimum code size" : "outside 1 to 11"),
              std::string::npos)
        << decoded.error().what;
    EXPECT_TRUE(decoder.pixels.empty()) << b;
    EXPECT_EQ(decoder.codes_read, 0) << b;
  }
  // A foreign stream whose stated size is larger than the data's: bounded, whatever it gives.
  for (int b : {1, 3, 8, 9, 11}) {
    VectorLzwDecoder decoder(stream, 100000);
    (void)decoder.decompress(b);  // damage or not, what it gives is bounded
    EXPECT_LE(decoder.pixels.size(), 100000u) << b;
    for (int p : decoder.pixels) ASSERT_TRUE(p >= 0 && p < (1 << b)) << b;
  }
}

TEST(Lzw, DecodingStopsOnceTheSinkIsFull) {
  // One clear and codes of ever longer strings: 100000 pixels of 0 in few codes.
  std::vector<uint8_t> stream = testing::lzw_bytes(std::vector<uint8_t>(100000, 0));
  VectorLzwDecoder decoder(stream, 10);
  EXPECT_TRUE(decoder.decompress(2).ok()) << "a sink that wants no more is no damage";
  EXPECT_EQ(decoder.pixels, std::vector<int>(10, 0));
  EXPECT_LT(decoder.codes_read, 8);
}

TEST(LzwStringTable, ExpandsAndRefusesAsTheTableFills) {
  LzwStringTable table;
  table.reset_table(2);
  EXPECT_EQ(table.clear_code, 4);
  EXPECT_EQ(table.end_code, 5);
  EXPECT_EQ(table.next_code, 6);
  EXPECT_EQ(table.strings[4].length, 0);
  ASSERT_TRUE(table.add_string(1, 2));   // 6 = "1 2"
  ASSERT_TRUE(table.add_string(6, 3));   // 7 = "1 2 3"
  EXPECT_FALSE(table.add_string(4, 0));  // the clear code has no string
  EXPECT_FALSE(table.add_string(9, 0));  // nor does a code not yet made
  int16_t buffer[LzwStringTable::kExpansionSize];
  EXPECT_EQ(table.expand_code(7, buffer), 3);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 2);
  EXPECT_EQ(buffer[2], 3);
  EXPECT_EQ(buffer[3], -1);
  EXPECT_EQ(LzwStringTable::string_length(buffer), 3);
  while (table.next_code < LzwStringTable::kTableSize) ASSERT_TRUE(table.add_string(0, 0));
  EXPECT_FALSE(table.add_string(0, 0));
  EXPECT_EQ(table.next_code, 4097);
}

}  // namespace
}  // namespace norvix
