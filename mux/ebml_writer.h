#pragma once
// EBML elements as a Matroska file carries them: the ID with its length marker, the size as
// a variable-length integer, the data. Built in memory, one element (or a run of them) at a
// time.

#include <cstdint>
#include <string>

#include "source/common/byte_view.h"

namespace norvix::mux {

// The bytes of a size field that holds any 56-bit value: eight, the form patched later.
constexpr int kPatchableSizeBytes = 8;

class EbmlWriter {
 public:
  EbmlWriter& uint(uint32_t id, uint64_t value);
  // An unsigned value in exactly `bytes` bytes, so that it can be overwritten later.
  EbmlWriter& uint_fixed(uint32_t id, uint64_t value, int bytes);
  EbmlWriter& float64(uint32_t id, double value);
  EbmlWriter& string(uint32_t id, const std::string& value);
  EbmlWriter& binary(uint32_t id, ByteView value);
  // An element whose data is what `children` holds.
  EbmlWriter& master(uint32_t id, const EbmlWriter& children) { return binary(id, children.view()); }
  // The ID and a size field of kPatchableSizeBytes bytes; the size is filled in later.
  EbmlWriter& open_sized(uint32_t id, uint64_t size);
  EbmlWriter& id(uint32_t id);
  EbmlWriter& size(uint64_t size);

  ByteView view() const { return bytes_.view(); }
  size_t length() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_.bytes(); }

 private:
  ByteBuilder bytes_;
};

// The size field of `size` in kPatchableSizeBytes bytes.
void put_patchable_size(ByteBuilder& out, uint64_t size);

}  // namespace norvix::mux
