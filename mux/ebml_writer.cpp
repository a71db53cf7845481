#include "mux/ebml_writer.h"

#include <cstring>

namespace norvix::mux {
namespace {

int id_length(uint32_t id) { return id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1; }

// The fewest bytes that hold `value` unsigned, at least one.
int value_length(uint64_t value) {
  int bytes = 1;
  while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  return bytes;
}

}  // namespace

void put_patchable_size(ByteBuilder& out, uint64_t size) {
  // Marker 0x01 in the first byte: eight bytes, 56 bits of value.
  out.u8(0x01).be_bytes(size, kPatchableSizeBytes - 1);
}

EbmlWriter& EbmlWriter::id(uint32_t id) {
  bytes_.be_bytes(id, id_length(id));
  return *this;
}

EbmlWriter& EbmlWriter::size(uint64_t size) {
  // n bytes hold 7n bits; the value of all ones is reserved for an unknown size.
  int bytes = 1;
  while (bytes < 8 && size >= (uint64_t{1} << (7 * bytes)) - 1) ++bytes;
  bytes_.be_bytes(size | (uint64_t{1} << (7 * bytes)), bytes);
  return *this;
}

EbmlWriter& EbmlWriter::uint(uint32_t element, uint64_t value) {
  return uint_fixed(element, value, value_length(value));
}

EbmlWriter& EbmlWriter::uint_fixed(uint32_t element, uint64_t value, int bytes) {
  id(element).size(static_cast<uint64_t>(bytes));
  bytes_.be_bytes(value, bytes);
  return *this;
}

EbmlWriter& EbmlWriter::float64(uint32_t element, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  id(element).size(sizeof bits);
  bytes_.be_bytes(bits, sizeof bits);
  return *this;
}

EbmlWriter& EbmlWriter::string(uint32_t element, const std::string& value) {
  id(element).size(value.size());
  bytes_.bytes(reinterpret_cast<const uint8_t*>(value.data()), value.size());
  return *this;
}

EbmlWriter& EbmlWriter::binary(uint32_t element, ByteView value) {
  id(element).size(value.size());
  bytes_.bytes(value);
  return *this;
}

EbmlWriter& EbmlWriter::open_sized(uint32_t element, uint64_t size) {
  id(element);
  put_patchable_size(bytes_, size);
  return *this;
}

}  // namespace norvix::mux
