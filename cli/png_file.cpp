#include "cli/png_file.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/file.h"
#include "source/common/byte_view.h"

namespace norvix::cli {
namespace {
constexpr size_t kBytesPerPixel = 4;
constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeRgba = 6;
constexpr uint8_t kCompressionDeflate = 0;
constexpr uint8_t kFilterMethodAdaptive = 0;
constexpr uint8_t kNotInterlaced = 0;
// The image data goes out in chunks of at most this many bytes, as decoders read it best.
constexpr size_t kDataChunkBytes = 1u << 16;

// The row filters, by their number in the file.
enum RowFilter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4, kFilterCount = 5 };

uint8_t paeth_predictor(uint8_t left, uint8_t above, uint8_t above_left) {
  const int estimate = left + above - above_left;
  const int to_left = std::abs(estimate - left);
  const int to_above = std::abs(estimate - above);
  const int to_above_left = std::abs(estimate - above_left);
  if (to_left <= to_above && to_left <= to_above_left) return left;
  return to_above <= to_above_left ? above : above_left;
}

// Row `row` under `filter` into `out` (row.size() bytes); `above` is the row before it (zeros
// for the first row).
void filter_row(RowFilter filter, const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t left = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
    const uint8_t above_left = i >= kBytesPerPixel ? above[i - kBytesPerPixel] : 0;
    uint8_t predicted = 0;
    switch (filter) {
      case kNone:
        predicted = 0;
        break;
      case kSub:
        predicted = left;
        break;
      case kUp:
        predicted = above[i];
        break;
      case kAverage:
        predicted = static_cast<uint8_t>((left + above[i]) / 2);
        break;
      default:
        predicted = paeth_predictor(left, above[i], above_left);
        break;
    }
    out[i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

// The usual measure of what deflate makes smallest: the bytes as signed values, summed absolutely.
uint64_t row_cost(const uint8_t* filtered, size_t bytes) {
  uint64_t cost = 0;
  for (size_t i = 0; i < bytes; ++i) cost += static_cast<uint64_t>(std::abs(static_cast<int8_t>(filtered[i])));
  return cost;
}

void append_chunk(ByteBuilder& png, const char* type, const uint8_t* data, size_t size) {
  const size_t start = png.size();
  png.be32(static_cast<uint32_t>(size));
  png.bytes(reinterpret_cast<const uint8_t*>(type), 4);
  if (size > 0) png.bytes(data, size);
  // The checksum covers the type and the data.
  const uint8_t* covered = png.bytes().data() + start + 4;
  png.be32(static_cast<uint32_t>(crc32(0L, covered, static_cast<uInt>(size + 4))));
}

// Deflates the filtered rows one at a time: the filtered picture never exists whole.
class RowDeflater {
 public:
  RowDeflater() { ready_ = deflateInit(&stream_, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~RowDeflater() {
    if (ready_) deflateEnd(&stream_);
  }
  RowDeflater(const RowDeflater&) = delete;
  RowDeflater& operator=(const RowDeflater&) = delete;

  bool ready() const { return ready_; }
  bool add(const uint8_t* data, size_t size, bool last) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      stream_.next_out = buffer_.data();
      stream_.avail_out = static_cast<uInt>(buffer_.size());
      const int status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) return false;
      compressed_.insert(compressed_.end(), buffer_.data(), buffer_.data() + (buffer_.size() - stream_.avail_out));
      if (last ? status == Z_STREAM_END : stream_.avail_out != 0) return true;
    }
  }
  const std::vector<uint8_t>& compressed() const { return compressed_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kDataChunkBytes);
  std::vector<uint8_t> compressed_;
};
}  // namespace

Result<std::vector<uint8_t>> encode_png(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  // Positive 32-bit sizes are within PNG's own limit of 2^31 - 1.
  if (width <= 0 || height <= 0) return make_error("a PNG picture needs a width and a height of at least 1");
  // A row of filtered bytes is handed to zlib in one call, whose counts are 32-bit.
  const uint64_t row_bytes = static_cast<uint64_t>(width) * kBytesPerPixel;
  if (row_bytes >= std::numeric_limits<uInt>::max()) return make_error("the picture is too wide for a PNG file");
  if (static_cast<uint64_t>(rgba.size()) != row_bytes * static_cast<uint64_t>(height)) {
    return make_error("the pixels do not fill a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
  }
  const size_t row_size = static_cast<size_t>(row_bytes);

  RowDeflater deflater;
  if (!deflater.ready()) return make_error("the picture cannot be compressed (zlib could not start)");
  const std::vector<uint8_t> zero_row(row_size, 0);
  // One candidate buffer per filter, each starting with its filter number.
  std::array<std::vector<uint8_t>, kFilterCount> candidates;
  for (uint8_t f = 0; f < kFilterCount; ++f) {
    candidates[f].resize(row_size + 1);
    candidates[f][0] = f;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = rgba.data() + static_cast<size_t>(y) * row_size;
    const uint8_t* above = y > 0 ? row - row_size : zero_row.data();
    size_t best = 0;
    uint64_t best_cost = std::numeric_limits<uint64_t>::max();
    for (uint8_t f = 0; f < kFilterCount; ++f) {
      filter_row(static_cast<RowFilter>(f), row, above, row_size, candidates[f].data() + 1);
      const uint64_t cost = row_cost(candidates[f].data() + 1, row_size);
      if (cost < best_cost) {
        best = f;
        best_cost = cost;
      }
    }
    if (!deflater.add(candidates[best].data(), row_size + 1, y + 1 == height)) {
      return make_error("the picture cannot be compressed (zlib failed)");
    }
  }

  ByteBuilder png;
  png.bytes(kSignature, sizeof kSignature);
  ByteBuilder header;
  header.be32(static_cast<uint32_t>(width)).be32(static_cast<uint32_t>(height));
  header.u8(kBitDepth).u8(kColourTypeRgba).u8(kCompressionDeflate).u8(kFilterMethodAdaptive).u8(kNotInterlaced);
  append_chunk(png, "IHDR", header.bytes().data(), header.size());
  const std::vector<uint8_t>& data = deflater.compressed();
  for (size_t at = 0; at < data.size(); at += kDataChunkBytes) {
    append_chunk(png, "IDAT", data.data() + at, std::min(kDataChunkBytes, data.size() - at));
  }
  append_chunk(png, "IEND", nullptr, 0);
  return png.bytes();
}

Status write_png_file(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  Result<std::vector<uint8_t>> encoded = encode_png(width, height, rgba);
  if (!encoded) return Error{path, -1, encoded.error().what};

  // A device or a pipe gets the picture directly.
  platform::ReplacingFile out(path, platform::DeviceTarget::kStreamed);
  Status written = out.start();
  if (written.ok()) written = out.file().write_all(encoded->data(), encoded->size());
  if (written.ok()) written = out.finish();
  // The reason names the target, not the staged file beside it.
  if (!written.ok()) return Error{path, -1, written.error().what};
  return success();
}

}  // namespace norvix::cli
