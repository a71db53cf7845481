#pragma once
// EBML, the element syntax of Matroska, read from a file of any size: element headers and the
// values of unsigned, signed, float, string and binary elements, each read only within the
// bounds its caller gives (the enclosing element or the file), never beyond.
//
// The file is read through a small window at a time: headers come from the window, element
// data that is not wanted is passed over by its size without being read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"
#include "source/common/byte_view.h"

namespace norvix::ebml {

constexpr int kMaxIdLength = 4;
constexpr int kMaxSizeLength = 8;
// The longest header: a 4-byte ID and an 8-byte size.
constexpr int kMaxHeaderLength = kMaxIdLength + kMaxSizeLength;
// Unsigned and signed integers have at most 8 bytes, floats 4 or 8.
constexpr uint64_t kMaxIntegerLength = 8;

// A variable-length integer (VINT): its value with the length marker removed, and its length.
struct Vint {
  uint64_t value = 0;
  int length = 0;
  bool all_ones = false;  // every value bit set: an unknown size where a size is meant
};

// The VINT at the start of `bytes`, at most `max_length` bytes long; false when it is longer
// (or starts with a zero byte) or does not fit in `bytes`.
bool read_vint(ByteView bytes, int max_length, Vint* out);

// An EBML-laced size difference: the VINT's value less half its range.
int64_t vint_signed(const Vint& vint);

struct ElementHeader {
  uint32_t id = 0;            // with its length marker, as in the file
  int64_t offset = 0;         // where the ID starts
  int64_t data_offset = 0;    // where the data starts
  int64_t size = 0;           // data bytes; for an unknown size, up to the bound given
  bool unknown_size = false;  // the size field was all ones
  bool cut = false;           // the size reached past the bound and was cut to it

  int64_t end() const { return data_offset + size; }
};

class Reader {
 public:
  // Bytes read into the window at once, and the most one value may ask for.
  static constexpr size_t kWindowSize = size_t{64} * 1024;

  Reader() = default;

  // Opens the file for reading; the error names it.
  Status open(const std::string& path);
  const std::string& path() const { return path_; }
  int64_t file_size() const { return file_size_; }

  // The header of the element at `offset`, whose data must end by `bound` (the enclosing
  // element's end, at most the file's end). An unknown size reaches to `bound`. Errors name
  // the offset: no valid ID or size there, or data running past `bound` (unless
  // `cut_to_bound`: then the size is cut to the bound and `cut` says so).
  Result<ElementHeader> read_header(int64_t offset, int64_t bound, bool cut_to_bound = false);
  // Only the ID at `offset`, for telling where an element of unknown size ends.
  Result<uint32_t> peek_id(int64_t offset, int64_t bound);

  Result<uint64_t> read_unsigned(const ElementHeader& element);
  Result<int64_t> read_signed(const ElementHeader& element);
  Result<double> read_float(const ElementHeader& element);
  // Text up to its first zero byte; an element longer than `max_length` is an error.
  Result<std::string> read_string(const ElementHeader& element, size_t max_length);
  // The element's bytes; an element longer than `max_length` is an error.
  Result<std::vector<uint8_t>> read_binary(const ElementHeader& element, size_t max_length);

  // Exactly `length` bytes from `offset` into `out`, or an error naming the offset.
  Status read_bytes(int64_t offset, void* out, size_t length);
  // Up to `length` (at most kWindowSize) bytes from `offset`, fewer at the end of the file: a
  // view into the window, valid until the next read.
  Result<ByteView> view(int64_t offset, size_t length);

  // An error at `offset` in this file.
  Error error_at(int64_t offset, std::string what) const { return Error{path_, offset, std::move(what)}; }

 private:
  platform::File file_;
  std::string path_;
  int64_t file_size_ = 0;
  std::vector<uint8_t> window_;
  int64_t window_offset_ = 0;  // file offset of window_[0]
  size_t window_length_ = 0;   // valid bytes in the window
};

// "0x1F43B675": an element ID as messages show it.
std::string id_text(uint32_t id);

}  // namespace norvix::ebml
