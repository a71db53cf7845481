// The LZW decoder over arbitrary code streams and minimum code sizes, and the encoder's round
// trip on arbitrary pixels. Byte 0: the minimum code size as a file states it; bytes 1-2: how
// many pixels the picture holds; the rest: the packed codes (and, mod 4, the pixels).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "source/gif/byte_stream.h"
#include "source/gif/lzw.h"

namespace {
class MemoryReader : public norvix::BitReader {
 public:
  MemoryReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The end of the data is reported as -1, which no byte can be mistaken for: a byte of 0xFF comes
  // back as 255.
  int get_byte() override { return next_ < size_ ? data_[next_++] : -1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

class Decoder : public norvix::LzwDecoder {
 public:
  Decoder(const uint8_t* data, size_t size, size_t capacity) : reader_(data, size), capacity_(capacity) {}
  std::vector<int> pixels;

 protected:
  int read_code(int width) override {
    if (width < 2 || width > kMaxCodeWidth) std::abort();
    int code = reader_.read_bits(width);
    // Only the upper bound is checked, so a negative result from the reader passes through to the
    // decoder.
    if (code >= (1 << width)) std::abort();
    return code;
  }
  void put_pixel(int value) override {
    // Pixels past the capacity are dropped without a word, so the vector stays within the stated
    // size however long the codes run.
    if (pixels.size() < capacity_) pixels.push_back(value);
  }
  // A run that crosses the capacity is cut there. The result is false as soon as the picture is
  // full, even when the run fitted exactly.
  bool put_string(const int16_t* run, int count) override {
    if (count < 1 || count > kExpansionSize) std::abort();
    for (int i = 0; i < count; ++i) put_pixel(run[i]);
    return pixels.size() < capacity_;
  }

 private:
  MemoryReader reader_;
  size_t capacity_;
};

class Encoder : public norvix::LzwEncoder {
 public:
  explicit Encoder(std::vector<int> pixels) : pixels_(std::move(pixels)) {}
  std::vector<uint8_t> bytes;

 protected:
  int next_pixel() override { return next_ < pixels_.size() ? pixels_[next_++] : -1; }
  // Codes are packed from the low bit up. With width 3, codes 4, 1 and 5 make 4 + (1 << 3) + (5 <<
  // 6) = 332, or 0x14C: byte 0x4C goes out and one bit, 1, waits. At most 7 bits wait between
  // calls.
  void write_code(int code, int width) override {
    if (code < 0 || code >= 4096 || code >= (1 << width) || width > kMaxCodeWidth) std::abort();
    bit_buffer_ |= static_cast<uint32_t>(code) << bit_count_;
    bit_count_ += width;
    for (; bit_count_ >= 8; bit_count_ -= 8, bit_buffer_ >>= 8) bytes.push_back(static_cast<uint8_t>(bit_buffer_));
  }
  // The last 1 to 7 bits go out as one byte with zeros above them; without this the tail of the
  // final code would be lost.
  void flush_codes() override {
    if (bit_count_ > 0) bytes.push_back(static_cast<uint8_t>(bit_buffer_));
  }

 private:
  std::vector<int> pixels_;
  size_t next_ = 0;
  uint32_t bit_buffer_ = 0;
  int bit_count_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int min_code_size = data[0];
  const size_t capacity = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8);
  const uint8_t* codes = data + 3;
  const size_t code_bytes = size - 3;

  Decoder decoder(codes, code_bytes, capacity);
  const norvix::Status decoded = decoder.decompress(min_code_size);
  if (decoder.pixels.size() > capacity) std::abort();
  const bool usable = min_code_size >= norvix::LzwStringTable::kMinCodeSizeLowest &&
                      min_code_size <= norvix::LzwStringTable::kMinCodeSizeHighest;
  if (!usable && (!decoder.pixels.empty() || decoded.ok())) std::abort();
  // The shift is reached only for a usable code size: for others the check above has proved that
  // there are no pixels.
  for (int p : decoder.pixels) {
    if (p < 0 || p >= (1 << min_code_size)) std::abort();
  }

  // Round trip of the same bytes as pixels 0..3, the container's kind.
  std::vector<int> pixels(codes, codes + code_bytes);
  for (int& p : pixels) p &= 3;
  Encoder encoder(pixels);
  if (!encoder.compress(2)) std::abort();
  // One slot more than the pixels need keeps put_string from reporting a full picture at the last
  // pixel, and lets a surplus pixel show up in the comparison.
  Decoder check(encoder.bytes.data(), encoder.bytes.size(), pixels.size() + 1);
  if (!check.decompress(2).ok() || check.pixels != pixels) std::abort();
  return 0;
}
