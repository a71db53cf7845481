#include "source/gif/byte_stream.h"

#include <utility>

namespace norvix {

// ---- ByteStream

ByteStream::ByteStream(platform::File&& file) : owned_file_(std::move(file)) {
  if (owned_file_.is_open()) file_ = &owned_file_;
}

ByteStream::~ByteStream() {
  if (file_ != nullptr) file_->close();
}

int ByteStream::get_byte() {
  if (file_ == nullptr) return -1;
  if (last_was_write_) file_->flush();
  last_was_write_ = false;
  last_was_read_ = true;
  return file_->get_char();
}

void ByteStream::put_byte(int c) {
  if (file_ == nullptr) return;
  if (last_was_read_) file_->flush();
  last_was_read_ = false;
  last_was_write_ = true;
  if (!file_->put_char(c & 0xFF)) failed_ = true;
}

void ByteStream::seek(int64_t offset, int origin) {
  if (file_ == nullptr) return;
  platform::SeekOrigin from = origin == 1   ? platform::SeekOrigin::kCurrent
                              : origin == 2 ? platform::SeekOrigin::kEnd
                                            : platform::SeekOrigin::kBegin;
  file_->seek(offset, from);
}

void ByteStream::flush() {
  if (file_ != nullptr) file_->flush();
}

bool ByteStream::at_end() const { return file_ == nullptr || file_->at_end(); }

int64_t ByteStream::size() {
  int64_t here = tell();
  seek(0, 2);
  int64_t end = tell();
  seek_to(here);
  return end;
}

int64_t ByteStream::tell() const { return file_ == nullptr ? -1 : file_->tell(); }

void ByteStream::seek_to(int64_t position) { seek(position, 0); }

// ---- BitReader

int BitReader::read_bits(int count) {
  if (bits_left_ == 0) {
    fetched_byte_ = get_byte();
    bit_buffer_ = static_cast<uint32_t>(fetched_byte_);
    if (fetched_byte_ < 0) return -1;
    bits_left_ = 8;
  }
  uint32_t result = bit_buffer_ & ((1u << bits_left_) - 1u) & ((1u << count) - 1u);
  uint32_t gathered = bits_left_;
  while (gathered < static_cast<uint32_t>(count)) {
    fetched_byte_ = get_byte();
    if (fetched_byte_ < 0) return -1;  // bits_left_ stays: the partial value is dropped
    uint32_t wanted = static_cast<uint32_t>(count) - gathered;
    uint32_t low = static_cast<uint32_t>(fetched_byte_) & ((1u << (wanted < 8 ? wanted : 8)) - 1u);
    result |= low << gathered;
    gathered += 8;
  }
  bits_left_ = gathered - static_cast<uint32_t>(count);
  // The unconsumed high bits of the last byte, moved down; a shift by 8 leaves nothing.
  bit_buffer_ = static_cast<uint32_t>(fetched_byte_) >> (8 - bits_left_);
  return static_cast<int>(result);
}

// ---- BitWriter

int BitWriter::write_bits(int value, int count) {
  bit_buffer_ |= static_cast<uint32_t>(value) << bit_count_;
  bit_count_ += static_cast<uint32_t>(count);
  int bytes = 0;
  while (bit_count_ >= 8) {
    put_byte(static_cast<int>(bit_buffer_ & 0xFFu));
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
    ++bytes;
  }
  return bytes;
}

void BitWriter::flush() {
  if (bit_count_ != 0) put_byte(static_cast<int>(bit_buffer_ & 0xFFu));
}

// ---- GifBlockWriter

GifBlockWriter::GifBlockWriter(platform::File& file) { file_ = &file; }

GifBlockWriter::~GifBlockWriter() { file_ = nullptr; }  // borrowed: the caller keeps it open

bool GifBlockWriter::finish() {
  if (file_ == nullptr) return false;
  if (block_left_ != 0) {
    // Back over the short last sub-block's data and its provisional length byte.
    const int64_t end = file_->tell();
    const bool corrected =
        end >= 0 && file_->seek(block_left_ - (kMaxSubBlockSize + 1), platform::SeekOrigin::kCurrent) &&
        file_->put_char(kMaxSubBlockSize - block_left_) && file_->seek(end, platform::SeekOrigin::kBegin);
    if (!corrected) failed_ = true;
    block_left_ = 0;
  }
  if (!file_->put_char(0)) failed_ = true;  // block terminator
  file_ = nullptr;
  return !failed_;
}

void GifBlockWriter::put_byte(int c) {
  if (file_ == nullptr) return;
  if (block_left_ == 0) {
    if (!file_->put_char(kMaxSubBlockSize)) failed_ = true;  // provisional length of a new sub-block
    block_left_ = kMaxSubBlockSize;
  }
  --block_left_;
  if (!file_->put_char(c & 0xFF)) failed_ = true;
}

// ---- GifBlockReader

GifBlockReader::GifBlockReader(MultiFileStream& source) : source_(&source) {}

GifBlockReader::~GifBlockReader() { source_ = nullptr; }

int GifBlockReader::get_byte() {
  if (block_pos_ == block_size_) {
    if (ended_ || source_ == nullptr) return -1;
    int length = source_->get_byte();
    int64_t got = length > 0 ? source_->read(block_, static_cast<uint32_t>(length)) : -1;
    if (got <= 0) {
      // The terminator, or the end of the data where a length or a block was expected.
      ended_ = true;
      block_size_ = block_pos_ = 0;
      return -1;
    }
    // A block cut by the end of the data yields the bytes it has; the next length read ends.
    block_size_ = static_cast<int32_t>(got);
    block_pos_ = 0;
  }
  return block_[block_pos_++];
}

}  // namespace norvix
