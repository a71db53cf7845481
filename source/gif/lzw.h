#pragma once
// The variable-code-width LZW of GIF89a: one string table shared by an abstract decoder and an
// abstract encoder. Where codes and pixels come from and go to is left to derived classes, so
// the codec works without the container (tests, fuzzing, benchmarks).

#include <cstdint>
#include <memory>

#include "platform/result.h"

namespace norvix {

// One string of the table: its code without the last pixel, the last pixel, its length.
struct LzwString {
  int16_t prefix = -1;  // -1 for a root code and in an empty entry
  int16_t suffix = -1;  // -1 in an empty entry
  int16_t length = 0;   // 0 in an empty entry
};

class LzwStringTable {
 public:
  static constexpr int kMaxCodeWidth = 12;
  static constexpr int kTableSize = 4097;      // codes 0..4096; full when next_code is 4097
  static constexpr int kExpansionSize = 4096;  // the longest string, its extra pixel and the -1
  static constexpr int kMaxStringLength = 4096;
  // Minimum code sizes whose roots, two special codes and at least one string fit the table,
  // and whose longest string fits the expansion buffer.
  static constexpr int kMinCodeSizeLowest = 1;
  static constexpr int kMinCodeSizeHighest = 11;

  virtual ~LzwStringTable() = default;

  // Appends the string `prefix` + `suffix` as code next_code; false when the table is full,
  // the string would grow beyond kMaxStringLength, or `prefix` names no string.
  virtual bool add_string(int16_t prefix, int16_t suffix);
  // Roots 0..2^b-1, empty entries from the clear code on, next_code after the end code.
  virtual void reset_table(int min_code_size);

  // Spells the string of `code` into `buffer` (kExpansionSize entries), followed by -1;
  // returns its length.
  int expand_code(int16_t code, int16_t* buffer) const;
  // The entries before the -1.
  static int string_length(const int16_t* buffer);

  LzwString strings[kTableSize];
  int16_t expansion[kExpansionSize] = {};
  int16_t clear_code = 0;
  int16_t end_code = 0;
  int16_t next_code = 0;
};

class LzwDecoder : public LzwStringTable {
 public:
  // Reads codes and hands out their pixels until the end code, the end of the data, or a
  // sink that wants no more pixels; each of these is success. An error says why decoding
  // stopped before: a minimum code size outside 1..11 (nothing decoded), or a code after a
  // clear code that is no root (the pixels before it are handed out).
  Status decompress(int min_code_size);

  // Pixels a code keeps in one piece: spelling a string takes one step per piece instead of
  // one per pixel, which is what bounds the decoder's speed on long strings.
  static constexpr int kPieceSize = 8;

 protected:
  // The next code of `width` bits, or -1 when there is no more data.
  virtual int read_code(int width) = 0;
  virtual void put_pixel(int value) = 0;
  // The pixels of one code in order; false when no further pixel is wanted. A sink that
  // can take a run at once overrides this.
  virtual bool put_string(const int16_t* pixels, int count);

 private:
  // The string of each code as its last piece (1..kPieceSize pixels, the string's length
  // minus a multiple of kPieceSize) and the code of what comes before that piece (-1: none).
  // Kept beside `strings` for the codes the decoder makes.
  void reset_pieces(int min_code_size);
  // add_string for the decoder's own strings, with their pieces.
  bool make_string(int prefix, int16_t pixel);
  int spell(int16_t code, int16_t* buffer) const;

  // What spelling follows, apart from the pixels, in one small table that stays in the cache.
  struct PieceLink {
    int16_t before;  // the code of the string without its last piece, -1: none
    int16_t length;  // of the whole string
  };
  int16_t piece_[kTableSize][kPieceSize] = {};
  PieceLink link_[kTableSize] = {};
  // Where the pixels of each code are spelled: whole pieces are copied, so the last one may
  // run up to kPieceSize - 1 entries past the string before its -1 is written.
  int16_t spelled_[kExpansionSize + kPieceSize] = {};
};

class LzwEncoder : public LzwStringTable {
 public:
  static constexpr int kPixelBatch = 256;

  // Compresses every pixel of `next_pixel` into codes for `write_code`, then `flush_codes`.
  // False (and nothing written) when the lookup table cannot be allocated. Pixel values are
  // taken modulo 2^b.
  bool compress(int min_code_size);

  bool add_string(int16_t prefix, int16_t suffix) override;
  void reset_table(int min_code_size) override;

 protected:
  // The next pixel, or -1 after the last.
  virtual int next_pixel() = 0;
  // Up to `max` next pixels into `out`; how many (0 after the last). A source that holds its
  // pixels in memory overrides this to hand them out in runs.
  virtual int next_pixels(int16_t* out, int max);
  virtual void write_code(int code, int width) = 0;
  virtual void flush_codes() = 0;

 private:
  int32_t min_code_size_ = 0;
  // (prefix << b) + pixel gives the code of that string, -1 when there is none: one direct
  // index a pixel, no hashing. Exists only during compress.
  std::unique_ptr<int16_t[]> lookup_;
};

}  // namespace norvix
