/*
 * Turns file offsets into element headers and values. Everything read passes through view, which
 * serves it from one window and refills that window when the bytes asked for are not all in it;
 * read_bytes copies longer runs out piece by piece. The callers hold the position: they read a
 * header, then either hand it to one of the value readers or go on at its end(). Because the
 * window is shared, a view must be used up before the next read. A file has to be opened first, as
 * that sizes the window and sets the limit for later offsets.
 */
#include "source/matroska/ebml_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace norvix::ebml {

namespace {
// After a jump (an element passed over by its size) only this much is read: the next header
// is usually all that is wanted there. Reads that follow on from the window take a whole one.
constexpr size_t kProbeSize = 4096;

// The number of leading zero bits of a non-zero byte, plus one: the length a first byte gives.
int marker_length(uint8_t first) {
  // 0x80 gives 1, 0x40 gives 2 and 0x1A (binary 00011010) gives 4.
  int length = 1;
  for (uint8_t mask = 0x80; mask != 0 && (first & mask) == 0; mask >>= 1) ++length;
  return length;
}
}  // namespace

// The bytes 0x40 0x02 give length 2 and value 2: the first byte's marker is masked off and the
// second is shifted in below. Refusing a zero first byte keeps the length at 8 or less. `out` is
// written only on success.
bool read_vint(ByteView bytes, int max_length, Vint* out) {
  if (bytes.empty() || bytes.u8(0) == 0) return false;
  const int length = marker_length(bytes.u8(0));
  if (length > max_length || !bytes.contains(0, static_cast<size_t>(length))) return false;
  // The marker bit is removed; what stays of the first byte are its bits below the marker.
  const uint8_t value_bits = static_cast<uint8_t>(0xFF >> length);
  uint64_t value = bytes.u8(0) & value_bits;
  // At length 8 no value bits are left in the first byte, so this starts out true and the seven
  // bytes that follow decide. A single 0xFF has the value 127 and counts as all ones.
  bool all_ones = (bytes.u8(0) & value_bits) == value_bits;
  for (int i = 1; i < length; ++i) {
    const uint8_t b = bytes.u8(static_cast<size_t>(i));
    value = (value << 8) | b;
    all_ones = all_ones && b == 0xFF;
  }
  out->value = value;
  out->length = length;
  out->all_ones = all_ones;
  return true;
}

int64_t vint_signed(const Vint& vint) {
  // A length of n bytes holds 7n value bits; the difference is stored offset by 2^(7n-1) - 1.
  const int64_t bias = (int64_t{1} << (7 * vint.length - 1)) - 1;
  return static_cast<int64_t>(vint.value) - bias;
}

std::string id_text(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
  return text;
}

Status Reader::open(const std::string& path) {
  path_ = path;
  if (!file_.open_read(path)) return Error{path, -1, std::string("cannot open: ") + std::strerror(errno)};
  if (!file_.seek(0, platform::SeekOrigin::kEnd)) return Error{path, -1, "cannot find the file's size"};
  file_size_ = file_.tell();
  if (file_size_ < 0 || !file_.seek(0, platform::SeekOrigin::kBegin))
    return Error{path, -1, "cannot find the file's size"};
  try {
    window_.resize(kWindowSize);
  } catch (const std::bad_alloc&) {
    return Error{path, -1, "out of memory for the read buffer"};
  }
  // An empty window at 0 matches the file's position after the seek back to the start, so view may
  // read there without seeking again.
  window_offset_ = 0;
  window_length_ = 0;
  return success();
}

// After a successful read the file stands at the window's end, which is why a request starting
// exactly there needs no seek. An offset equal to the file's size is allowed and gives an empty
// view.
Result<ByteView> Reader::view(int64_t offset, size_t length) {
  if (offset < 0 || offset > file_size_) return error_at(offset, "a read outside the file");
  if (length > kWindowSize) length = kWindowSize;
  const int64_t left = file_size_ - offset;
  if (static_cast<uint64_t>(left) < length) length = static_cast<size_t>(left);
  const int64_t window_end = window_offset_ + static_cast<int64_t>(window_length_);
  // The whole request must lie in the window. With a window over bytes 0 to 65535, 12 bytes from
  // 65530 do not fit: the file is sought to 65530 and a probe of 4096 bytes replaces the window.
  if (offset >= window_offset_ && offset + static_cast<int64_t>(length) <= window_end) {
    return ByteView(window_.data() + (offset - window_offset_), length);
  }
  size_t want = offset == window_end ? kWindowSize : (length > kProbeSize ? length : kProbeSize);
  if (static_cast<uint64_t>(left) < want) want = static_cast<size_t>(left);
  if (offset != window_end && !file_.seek(offset, platform::SeekOrigin::kBegin)) {
    window_length_ = 0;
    return error_at(offset, std::string("cannot seek: ") + std::strerror(errno));
  }
  const int64_t got = file_.read(window_.data(), want);
  window_offset_ = offset;
  window_length_ = got > 0 ? static_cast<size_t>(got) : 0;
  if (got < 0) return error_at(offset, std::string("read failed: ") + std::strerror(errno));
  // A file that shrank while it is read ends where its bytes end.
  return ByteView(window_.data(), length < window_length_ ? length : window_length_);
}

// Copies in pieces because view gives at most one window: 150000 bytes are taken as 65536, 65536
// and 18928. Each piece is copied out before the next view overwrites it. On an error the pieces
// already copied stay in `out`.
Status Reader::read_bytes(int64_t offset, void* out, size_t length) {
  auto* to = static_cast<uint8_t*>(out);
  while (length > 0) {
    const size_t chunk = length < kWindowSize ? length : kWindowSize;
    Result<ByteView> bytes = view(offset, chunk);
    if (!bytes) return bytes.error();
    if (bytes->size() < chunk) return error_at(offset, "the file ends inside an element");
    std::memcpy(to, bytes->data(), chunk);
    to += chunk;
    offset += static_cast<int64_t>(chunk);
    length -= chunk;
  }
  return success();
}

Result<uint32_t> Reader::peek_id(int64_t offset, int64_t bound) {
  if (bound > file_size_) bound = file_size_;
  if (offset >= bound) return error_at(offset, "no element where one should start");
  Result<ByteView> head =
      view(offset, static_cast<size_t>(bound - offset < kMaxIdLength ? bound - offset : kMaxIdLength));
  if (!head) return head.error();
  Vint id;
  if (!read_vint(*head, kMaxIdLength, &id)) return error_at(offset, "no valid element ID");
  // An ID keeps its marker: the raw bytes.
  uint32_t raw = 0;
  // The bytes 1F 43 B6 75 become 0x1F43B675. The ID's length is at most 4, so the shifts lose
  // nothing; the decoded value in `id` is not used.
  for (int i = 0; i < id.length; ++i) raw = (raw << 8) | head->u8(static_cast<size_t>(i));
  return raw;
}

// On success end() does not pass the bound, and it lies at least two bytes after the offset, since
// ID and size take a byte each or more. A loop that goes on at end() therefore moves forward even
// over empty elements.
Result<ElementHeader> Reader::read_header(int64_t offset, int64_t bound, bool cut_to_bound) {
  if (bound > file_size_) bound = file_size_;
  if (offset >= bound) return error_at(offset, "no element where one should start");
  const int64_t room = bound - offset;
  Result<ByteView> head = view(offset, static_cast<size_t>(room < kMaxHeaderLength ? room : kMaxHeaderLength));
  if (!head) return head.error();
  Vint id;
  if (!read_vint(*head, kMaxIdLength, &id)) return error_at(offset, "no valid element ID");
  ElementHeader h;
  for (int i = 0; i < id.length; ++i) h.id = (h.id << 8) | head->u8(static_cast<size_t>(i));
  Vint size;
  if (!read_vint(head->sub(static_cast<size_t>(id.length), kMaxSizeLength), kMaxSizeLength, &size)) {
    return error_at(offset, "element " + id_text(h.id) + " has no valid size");
  }
  h.offset = offset;
  h.data_offset = offset + id.length + size.length;
  if (h.data_offset > bound) return error_at(offset, "element " + id_text(h.id) + " runs past its parent");
  h.unknown_size = size.all_ones;
  if (h.unknown_size) {
    h.size = bound - h.data_offset;
  } else {
    // Compared as unsigned before the cast, so a huge size cannot turn into a negative one. With
    // data at 112, a bound of 500 and a stated size of 1000, cutting leaves 388 bytes and end() at
    // 500.
    if (size.value > static_cast<uint64_t>(bound - h.data_offset)) {
      if (cut_to_bound) {
        h.cut = true;
        h.size = bound - h.data_offset;
        return h;
      }
      return error_at(offset, "element " + id_text(h.id) + " of " + std::to_string(size.value) +
                                  " bytes runs past its parent (which ends at byte " + std::to_string(bound) + ")");
    }
    h.size = static_cast<int64_t>(size.value);
  }
  return h;
}

// The bytes are big-endian: 0F 42 40 is 1000000. An empty element reads as 0. The length check
// comes first because the buffer holds 8 bytes.
Result<uint64_t> Reader::read_unsigned(const ElementHeader& e) {
  if (e.unknown_size || static_cast<uint64_t>(e.size) > kMaxIntegerLength) {
    return error_at(e.offset, "integer element " + id_text(e.id) + " is " + std::to_string(e.size) + " bytes long");
  }
  uint8_t bytes[kMaxIntegerLength];
  NORVIX_TRY(read_bytes(e.data_offset, bytes, static_cast<size_t>(e.size)));
  uint64_t value = 0;
  for (int64_t i = 0; i < e.size; ++i) value = (value << 8) | bytes[i];
  return value;
}

Result<int64_t> Reader::read_signed(const ElementHeader& e) {
  Result<uint64_t> raw = read_unsigned(e);
  if (!raw) return raw.error();
  // An empty element would make the shift below 64, which is undefined for a 64-bit value. For the
  // single byte 0xFE the shift is 56 and the result is -2.
  if (e.size == 0) return int64_t{0};
  // Sign-extend from the element's own width.
  const int shift = static_cast<int>(64 - 8 * e.size);
  return static_cast<int64_t>(*raw << shift) >> shift;
}

Result<double> Reader::read_float(const ElementHeader& e) {
  if (e.size != 0 && e.size != 4 && e.size != 8) {
    return error_at(e.offset, "float element " + id_text(e.id) + " is " + std::to_string(e.size) + " bytes long");
  }
  // read_unsigned has already put the big-endian bytes into an integer, so copying its bits gives
  // the right float on a host of either byte order. It also refuses an unknown size that happens
  // to span 4 or 8 bytes.
  Result<uint64_t> raw = read_unsigned(e);
  if (!raw) return raw.error();
  if (e.size == 0) return 0.0;
  if (e.size == 4) {
    const uint32_t bits = static_cast<uint32_t>(*raw);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f);
  }
  double d;
  const uint64_t bits = *raw;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

Result<std::vector<uint8_t>> Reader::read_binary(const ElementHeader& e, size_t max_length) {
  // Checked before the buffer is allocated, so a damaged size cannot ask for more than the
  // caller's limit. An unknown size is refused because it merely tells the distance to the bound.
  if (e.unknown_size || static_cast<uint64_t>(e.size) > max_length) {
    return error_at(e.offset, "element " + id_text(e.id) + " of " + std::to_string(e.size) + " bytes is longer than " +
                                  std::to_string(max_length));
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(e.size));
  } catch (const std::bad_alloc&) {
    return error_at(e.offset, "out of memory for element " + id_text(e.id));
  }
  NORVIX_TRY(read_bytes(e.data_offset, bytes.data(), bytes.size()));
  return bytes;
}

Result<std::string> Reader::read_string(const ElementHeader& e, size_t max_length) {
  Result<std::vector<uint8_t>> bytes = read_binary(e, max_length);
  if (!bytes) return bytes.error();
  // Without a zero byte the search ends at the last byte and the whole element is the text. The
  // length limit counts the stored bytes, zero padding included.
  const auto end = std::find(bytes->begin(), bytes->end(), uint8_t{0});
  return std::string(bytes->begin(), end);
}

}  // namespace norvix::ebml
