#pragma once
// The byte streams under the GIF container's image data: a byte stream over a buffered file,
// the bit reader and writer that pack LZW codes least significant bit first, and the two
// framers of GIF data sub-blocks (a length byte 1..255, the data, and a 0 terminator).

#include <cstdint>

#include "platform/file.h"
#include "source/common/multi_file_stream.h"

namespace norvix {

// A byte stream over a buffered file. A stream owns a file it is given by value and closes it;
// a derived stream that borrows a file detaches it before this destructor runs.
class ByteStream {
 public:
  ByteStream() = default;
  explicit ByteStream(platform::File&& file);
  virtual ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // The next byte 0..255, or -1 at the end or without a file.
  virtual int get_byte();
  // Writes the low 8 bits of `c`; nothing without a file.
  virtual void put_byte(int c);
  // Origin 0: from the start, 1: from the current position, 2: from the end.
  virtual void seek(int64_t offset, int origin);
  virtual void flush();
  virtual bool at_end() const;
  virtual int64_t size();
  // The file position, -1 without a file.
  virtual int64_t tell() const;
  virtual void seek_to(int64_t position);

  // True once a write to the file has failed; the stream goes on, so that the caller checks once.
  bool failed() const { return failed_; }

 protected:
  // A buffered file opened for update needs a flush between a write and a following read,
  // and between a read and a following write.
  bool last_was_read_ = false;
  bool last_was_write_ = false;
  platform::File* file_ = nullptr;
  bool failed_ = false;

 private:
  platform::File owned_file_;
};

// Reads values of 1..24 bits, least significant bit first, from the bytes of `get_byte`.
class BitReader : public ByteStream {
 public:
  using ByteStream::ByteStream;

  // The next `count` bits as an unsigned value, or -1 when no byte was left to fetch.
  int read_bits(int count);

 private:
  uint32_t bit_buffer_ = 0;  // the unconsumed bits of fetched_byte_, moved down to bit 0
  int32_t fetched_byte_ = -1;
  uint32_t bits_left_ = 0;  // 0..8
};

// Packs values least significant bit first into the bytes given to `put_byte`.
class BitWriter : public ByteStream {
 public:
  using ByteStream::ByteStream;

  // Appends the low `count` bits of `value` (which must be below 2^count); the number of
  // whole bytes this call emitted.
  int write_bits(int value, int count);
  // Emits the pending partial byte. Called once, after the last value of a stream: the
  // pending bits are not cleared.
  void flush() override;

 private:
  uint32_t bit_buffer_ = 0;  // pending bits, the oldest at bit 0
  uint32_t bit_count_ = 0;   // 0..7 between calls
};

// Frames the bytes it is given into GIF data sub-blocks on a borrowed file. The file must
// allow seeking back: `finish` corrects the last sub-block's provisional length byte 255 and
// writes the block terminator, leaving the file after it. Destroying the writer writes nothing,
// so every byte's fate reaches a result.
class GifBlockWriter : public BitWriter {
 public:
  static constexpr int kMaxSubBlockSize = 255;

  explicit GifBlockWriter(platform::File& file);
  ~GifBlockWriter() override;

  void put_byte(int c) override;
  // Ends the sub-blocks; true when every byte of them reached the file.
  bool finish();

 private:
  int32_t block_left_ = 0;  // room left in the open sub-block; 0: none open (or it is full)
};

// Reads the data bytes of a chain of GIF data sub-blocks from a source stream positioned at
// the first length byte. The terminator, a cut block or the end of the data ends the bytes:
// from then on every call gives -1, and nothing after the terminator is taken as a length.
class GifBlockReader : public BitReader {
 public:
  static constexpr int kMaxSubBlockSize = 255;

  explicit GifBlockReader(MultiFileStream& source);
  ~GifBlockReader() override;

  int get_byte() override;

 private:
  MultiFileStream* source_;
  // One sub-block is read in one go: the decoder takes its bytes from here.
  uint8_t block_[kMaxSubBlockSize] = {};
  int32_t block_size_ = 0;
  int32_t block_pos_ = 0;  // block_size_ - block_pos_ data bytes of the block are left
  bool ended_ = false;
};

}  // namespace norvix
