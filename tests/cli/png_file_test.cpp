// PNG files as the command writes them, read back by libpng as an independent decoder: every
// pixel as it was, every row filter in use, data in several chunks, and the sizes refused.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli/png_file.h"
#include "platform/file.h"
#include "source/common/byte_view.h"

namespace norvix::cli {
namespace {

struct Decoded {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  std::string message;
};

Decoded decode(const std::vector<uint8_t>& png) {
  Decoded decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    decoded.message = image.message;
    return decoded;
  }
  image.format = PNG_FORMAT_RGBA;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  decoded.ok = png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) != 0;
  decoded.message = image.message;
  decoded.width = image.width;
  decoded.height = image.height;
  return decoded;
}

// The chunks of a PNG file by type, and the filter number of each row of its image data.
struct Layout {
  std::vector<std::string> chunks;
  std::set<int> filters;
};

Layout layout_of(const std::vector<uint8_t>& png, uint32_t width, uint32_t height) {
  Layout layout;
  const ByteView view(png.data(), png.size());
  std::vector<uint8_t> data;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = view.be32(at);
    layout.chunks.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    // Every chunk's checksum covers its type and data.
    EXPECT_EQ(crc32(0L, png.data() + at + 4, length + 4), view.be32(at + 8 + length)) << layout.chunks.back();
    if (layout.chunks.back() == "IDAT") data.insert(data.end(), png.data() + at + 8, png.data() + at + 8 + length);
    at += 12 + length;
  }
  const size_t row_bytes = 1 + static_cast<size_t>(width) * 4;
  std::vector<uint8_t> rows(row_bytes * height);
  uLongf size = static_cast<uLongf>(rows.size());
  EXPECT_EQ(uncompress(rows.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  EXPECT_EQ(size, rows.size());
  for (size_t y = 0; y < height; ++y) layout.filters.insert(rows[y * row_bytes]);
  return layout;
}

// Rows of several kinds, so that each filter is the best for some: flat, a ramp across (Sub), a
// copy of the row above (Up), smooth in both directions (Average, Paeth), and noise (None).
std::vector<uint8_t> varied_picture(int32_t width, int32_t height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      noise = noise * 1103515245u + 12345u;
      for (int c = 0; c < 4; ++c) {
        switch (y % 6) {
          case 0:
            p[c] = static_cast<uint8_t>(noise >> (8 * c));
            break;
          case 1:
            p[c] = static_cast<uint8_t>(x * 7 + c * 50);
            break;
          case 2:
            p[c] = p[c - static_cast<ptrdiff_t>(width) * 4];
            break;
          case 3:
            p[c] = static_cast<uint8_t>(x * 3 + y * 5 + c);
            break;
          case 4:
            p[c] = static_cast<uint8_t>((x * x + y * 11) / 4 + c);
            break;
          default:
            p[c] = static_cast<uint8_t>(200 - c);
            break;
        }
      }
    }
  }
  return rgba;
}

TEST(PngFile, DecodesToEveryPixelAsGiven) {
  const struct {
    int32_t width;
    int32_t height;
  } sizes[] = {{1, 1}, {2, 3}, {97, 61}, {720, 24}};
  for (const auto& size : sizes) {
    const std::vector<uint8_t> rgba = varied_picture(size.width, size.height);
    Result<std::vector<uint8_t>> png = encode_png(size.width, size.height, rgba);
    ASSERT_TRUE(png) << png.error().message();
    const Decoded decoded = decode(*png);
    ASSERT_TRUE(decoded.ok) << size.width << "x" << size.height << ": " << decoded.message;
    EXPECT_EQ(decoded.width, static_cast<uint32_t>(size.width));
    EXPECT_EQ(decoded.height, static_cast<uint32_t>(size.height));
    EXPECT_EQ(decoded.rgba, rgba) << size.width << "x" << size.height;
  }
}

TEST(PngFile, ChoosesEachRowFilterWhereItIsBestAndSplitsLargeDataIntoChunks) {
  const std::vector<uint8_t> varied = varied_picture(97, 61);
  const Layout small = layout_of(*encode_png(97, 61, varied), 97, 61);
  EXPECT_EQ(small.filters, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(small.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  // Noise does not compress: its data takes several chunks, which the decoder joins.
  std::vector<uint8_t> noise(400 * 300 * 4);
  uint32_t state = 7;
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  Result<std::vector<uint8_t>> png = encode_png(400, 300, noise);
  ASSERT_TRUE(png);
  const Layout large = layout_of(*png, 400, 300);
  EXPECT_GT(large.chunks.size(), 4u);
  EXPECT_EQ(large.chunks.front(), "IHDR");
  EXPECT_EQ(large.chunks.back(), "IEND");
  EXPECT_EQ(decode(*png).rgba, noise);
}

TEST(PngFile, RefusesSizesWithoutPixelsAndPixelsOfAnotherSize) {
  EXPECT_FALSE(encode_png(0, 1, {}));
  EXPECT_FALSE(encode_png(1, -1, {}));
  const Result<std::vector<uint8_t>> short_pixels = encode_png(2, 2, std::vector<uint8_t>(15));
  ASSERT_FALSE(short_pixels);
  EXPECT_EQ(short_pixels.error().what, "the pixels do not fill a 2x2 picture");
  EXPECT_FALSE(encode_png(2, 2, std::vector<uint8_t>(17)));
  // Wider than zlib takes in one call, whatever the height: refused before anything is read.
  EXPECT_FALSE(encode_png(0x7FFFFFFF, 1, std::vector<uint8_t>(4)));
}

TEST(PngFile, WritesTheEncodedBytesAndNamesThePathOnFailure) {
  const std::string folder = ::testing::TempDir();
  const std::string path = folder + "/norvix_png_file_test.png";
  const std::vector<uint8_t> rgba = varied_picture(5, 4);
  ASSERT_TRUE(write_png_file(path, 5, 4, rgba).ok());
  platform::File file;
  ASSERT_TRUE(file.open_read(path));
  std::vector<uint8_t> written(4096);
  written.resize(static_cast<size_t>(file.read(written.data(), written.size())));
  EXPECT_EQ(written, *encode_png(5, 4, rgba));
  file.close();
  platform::remove_file(path);

  const Status failed = write_png_file(folder + "/no such folder/x.png", 5, 4, rgba);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().file, folder + "/no such folder/x.png");
}

}  // namespace
}  // namespace norvix::cli
