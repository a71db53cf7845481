#include "source/gif/lzw.h"
#include <string>

#include <algorithm>
#include <cstring>
#include <new>

namespace norvix {

// ---- LzwStringTable

bool LzwStringTable::add_string(int16_t prefix, int16_t suffix) {
  if (next_code >= kTableSize) return false;
  if (prefix < 0 || prefix >= next_code) return false;
  const LzwString& base = strings[prefix];
  if (base.length <= 0 || base.length >= kMaxStringLength) return false;
  strings[next_code] = LzwString{prefix, suffix, static_cast<int16_t>(base.length + 1)};
  ++next_code;
  return true;
}

void LzwStringTable::reset_table(int min_code_size) {
  int roots = 1 << min_code_size;
  for (int i = 0; i < roots; ++i) strings[i] = LzwString{-1, static_cast<int16_t>(i), 1};
  std::fill(strings + roots, strings + kTableSize, LzwString{});
  clear_code = static_cast<int16_t>(roots);
  end_code = static_cast<int16_t>(roots + 1);
  next_code = static_cast<int16_t>(roots + 2);
}

int LzwStringTable::expand_code(int16_t code, int16_t* buffer) const {
  if (code < 0 || code >= kTableSize) {
    buffer[0] = -1;
    return 0;
  }
  // Every string was made from a shorter one, so the prefix walk ends after `length` steps;
  // the bounds keep it inside the buffer whatever the table holds.
  int n = std::min<int>(std::max<int>(strings[code].length, 0), kExpansionSize - 1);
  buffer[n] = -1;
  int i = n;
  int c = code;
  while (i > 0 && c >= 0) {
    buffer[--i] = strings[c].suffix;
    c = strings[c].prefix;
  }
  return n;
}

int LzwStringTable::string_length(const int16_t* buffer) {
  int n = 0;
  while (n < kExpansionSize && buffer[n] != -1) ++n;
  return n;
}

// ---- LzwDecoder

bool LzwDecoder::put_string(const int16_t* pixels, int count) {
  for (int i = 0; i < count; ++i) put_pixel(pixels[i]);
  return true;
}

void LzwDecoder::reset_pieces(int min_code_size) {
  const int roots = 1 << min_code_size;
  for (int i = 0; i < roots; ++i) {
    piece_[i][0] = static_cast<int16_t>(i);
    link_[i] = PieceLink{-1, 1};
  }
}

// The table's rule of add_string, and the new string's piece: the prefix's last piece one
// pixel longer where it has room, else a piece of its own after the prefix.
inline bool LzwDecoder::make_string(int prefix, int16_t pixel) {
  if (next_code >= kTableSize || prefix < 0 || prefix >= next_code) return false;
  const int length = link_[prefix].length;
  if (length <= 0 || length >= kMaxStringLength) return false;
  const int code = next_code++;
  strings[code] = LzwString{static_cast<int16_t>(prefix), pixel, static_cast<int16_t>(length + 1)};
  const unsigned in_prefix_piece = ((static_cast<unsigned>(length) - 1u) & (kPieceSize - 1)) + 1u;
  if (in_prefix_piece < kPieceSize) {
    std::memcpy(piece_[code], piece_[prefix], sizeof(piece_[code]));
    piece_[code][in_prefix_piece] = pixel;
    link_[code] = PieceLink{link_[prefix].before, static_cast<int16_t>(length + 1)};
  } else {
    piece_[code][0] = pixel;
    link_[code] = PieceLink{static_cast<int16_t>(prefix), static_cast<int16_t>(length + 1)};
  }
  return true;
}

// As expand_code, a piece at a time; every piece but the last is full.
inline int LzwDecoder::spell(int16_t code, int16_t* buffer) const {
  const int n = link_[code].length;  // 1..4094 for the codes spelled here
  int end = n - static_cast<int>(((static_cast<unsigned>(n) - 1u) & (kPieceSize - 1)) + 1u);
  std::memcpy(buffer + end, piece_[code], sizeof(piece_[code]));
  for (int c = link_[code].before; end >= kPieceSize && c >= 0; c = link_[c].before) {
    end -= kPieceSize;
    std::memcpy(buffer + end, piece_[c], sizeof(piece_[c]));
  }
  buffer[n] = -1;
  return n;
}

Status LzwDecoder::decompress(int min_code_size) {
  if (min_code_size < 0) return make_error("the data ends before the LZW minimum code size");
  if (min_code_size < kMinCodeSizeLowest || min_code_size > kMinCodeSizeHighest) {
    return make_error("LZW minimum code size " + std::to_string(min_code_size) + " is outside " +
                      std::to_string(kMinCodeSizeLowest) + " to " + std::to_string(kMinCodeSizeHighest));
  }
  reset_table(min_code_size);
  reset_pieces(min_code_size);
  int width = min_code_size + 1;
  // -1 right after a clear code, and at the start: a stream from another encoder that does
  // not begin with a clear code is read as if it did.
  int prev = -1;
  for (;;) {
    int code = read_code(width);
    if (code < 0 || code == end_code) return success();
    if (code == clear_code) {  // also a clear code right after a clear code
      reset_table(min_code_size);
      reset_pieces(min_code_size);
      width = min_code_size + 1;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      // The first code after a clear stands for one pixel and makes no string. Anything but
      // a root has no string here: the stream is damaged, and decoding ends.
      if (code >= clear_code) {
        return make_error("LZW code " + std::to_string(code) + " after a clear code is no root (below " +
                          std::to_string(clear_code) + ")");
      }
      spelled_[0] = static_cast<int16_t>(code);
      if (!put_string(spelled_, 1)) return success();
      prev = code;
      // With b = 1 the free codes start at 2^(b+1): the next code is already one bit wider.
      if (next_code >= (1 << width) && width < kMaxCodeWidth) ++width;
      continue;
    }
    int count;
    if (code < next_code) {
      count = spell(static_cast<int16_t>(code), spelled_);
    } else {
      // The code the encoder made one step earlier: prev's string and its own first pixel.
      // A code beyond that is damage, read the same way as the code next in line.
      count = spell(static_cast<int16_t>(prev), spelled_);
      spelled_[count] = spelled_[0];
      spelled_[++count] = -1;
      code = next_code < kTableSize ? next_code : prev;
    }
    if (count > 0 && !put_string(spelled_, count)) return success();
    // A refusal (the table is full) is ignored: decoding goes on with the frozen table.
    if (count > 0) make_string(prev, spelled_[0]);
    if (next_code >= (1 << width) && width < kMaxCodeWidth) ++width;
    prev = code;
  }
}

// ---- LzwEncoder

bool LzwEncoder::add_string(int16_t prefix, int16_t suffix) {
  if (!LzwStringTable::add_string(prefix, suffix)) return false;
  lookup_[(static_cast<size_t>(prefix) << min_code_size_) + static_cast<size_t>(suffix)] =
      static_cast<int16_t>(next_code - 1);
  return true;
}

void LzwEncoder::reset_table(int min_code_size) {
  LzwStringTable::reset_table(min_code_size);
  std::fill_n(lookup_.get(), static_cast<size_t>(kTableSize - 1) << min_code_size, static_cast<int16_t>(-1));
}

int LzwEncoder::next_pixels(int16_t* out, int max) {
  int n = 0;
  for (int c; n < max && (c = next_pixel()) >= 0;) out[n++] = static_cast<int16_t>(c);
  return n;
}

bool LzwEncoder::compress(int min_code_size) {
  if (min_code_size < kMinCodeSizeLowest || min_code_size > kMinCodeSizeHighest) return false;
  min_code_size_ = min_code_size;
  lookup_.reset(new (std::nothrow) int16_t[static_cast<size_t>(kTableSize - 1) << min_code_size]);
  if (!lookup_) return false;
  const int pixel_mask = (1 << min_code_size) - 1;

  int16_t batch[kPixelBatch];
  int batch_size = 0;
  int batch_next = 0;
  auto pixel = [&]() -> int {
    if (batch_next == batch_size) {
      batch_size = std::max(next_pixels(batch, kPixelBatch), 0);
      batch_next = 0;
      if (batch_size == 0) return -1;
    }
    return batch[batch_next++] & pixel_mask;
  };

  reset_table(min_code_size);
  int width = min_code_size + 1;
  write_code(clear_code, width);
  int prefix = pixel();
  if (prefix >= 0) {
    for (int c = pixel(); c >= 0; c = pixel()) {
      int16_t known = lookup_[(static_cast<size_t>(prefix) << min_code_size) + static_cast<size_t>(c)];
      if (known >= 0) {
        prefix = known;
        continue;
      }
      if (!add_string(static_cast<int16_t>(prefix), static_cast<int16_t>(c))) {
        lookup_.reset();
        return false;
      }
      write_code(prefix, width);
      prefix = c;
      if (next_code >= kTableSize) {
        // The string for code 4096 cannot be written in 12 bits: start over.
        write_code(clear_code, width);
        reset_table(min_code_size);
        width = min_code_size + 1;
      } else if (next_code > (1 << width) && width < kMaxCodeWidth) {
        ++width;
      }
    }
    write_code(prefix, width);
  }
  // A picture without pixels is the clear code and the end code.
  write_code(end_code, width);
  flush_codes();
  lookup_.reset();
  return true;
}

}  // namespace norvix
