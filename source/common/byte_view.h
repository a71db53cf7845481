#pragma once
// A bounded view of bytes and the one big-endian reader used by the DVD parsers.
// Reads outside the view deliver 0: the formats read here treat missing bytes as zero,
// and no caller can ever touch memory beyond what it was given.

#include <cstddef>
#include <cstdint>

namespace norvix {

class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  constexpr const uint8_t* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  // True when `count` bytes from `offset` lie inside the view (no overflow on huge values).
  constexpr bool contains(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }

  constexpr uint8_t u8(size_t offset) const { return offset < size_ ? data_[offset] : 0; }
  constexpr uint16_t be16(size_t offset) const { return static_cast<uint16_t>((u8(offset) << 8) | u8(offset + 1)); }
  constexpr uint32_t be32(size_t offset) const {
    return (static_cast<uint32_t>(be16(offset)) << 16) | be16(offset + 2);
  }
  constexpr uint16_t le16(size_t offset) const { return static_cast<uint16_t>(u8(offset) | (u8(offset + 1) << 8)); }
  constexpr uint32_t le32(size_t offset) const {
    return static_cast<uint32_t>(le16(offset)) | (static_cast<uint32_t>(le16(offset + 2)) << 16);
  }
  // The sub-view [offset, offset + count), cut to what exists.
  constexpr ByteView sub(size_t offset, size_t count) const {
    if (offset >= size_) return ByteView(data_ + size_, 0);
    size_t left = size_ - offset;
    return ByteView(data_ + offset, count < left ? count : left);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace norvix

#include <vector>

namespace norvix {

// The writing side of ByteView: big-endian fields appended to a growing buffer, and written
// over bytes already there (a size known only once what it counts is written).
class ByteBuilder {
 public:
  ByteBuilder& u8(uint32_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  ByteBuilder& be16(uint32_t value) { return u8(value >> 8).u8(value); }
  ByteBuilder& be32(uint32_t value) { return be16(value >> 16).be16(value); }
  // The low `count` bytes of `value`, most significant first.
  ByteBuilder& be_bytes(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) u8(static_cast<uint32_t>(value >> (8 * i)));
    return *this;
  }
  ByteBuilder& bytes(const uint8_t* data, size_t count) {
    bytes_.insert(bytes_.end(), data, data + count);
    return *this;
  }
  ByteBuilder& bytes(ByteView view) { return bytes(view.data(), view.size()); }
  ByteBuilder& fill(uint8_t value, size_t count) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  // Overwrites two bytes at `offset`, which must have been appended already.
  void set_be16(size_t offset, uint32_t value) {
    bytes_.at(offset) = static_cast<uint8_t>(value >> 8);
    bytes_.at(offset + 1) = static_cast<uint8_t>(value);
  }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  ByteView view() const { return ByteView(bytes_.data(), bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace norvix
