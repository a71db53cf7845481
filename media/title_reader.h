#pragma once
// The VOB files of one title as one byte stream, read front to back as libavformat asks, and
// the places where the title's system clock starts again. Each cell of a DVD title may be
// multiplexed on its own, so its clock reference and time stamps restart near 0; a packet's
// cell is what lets its time stamps be put on the title's one timeline.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"

namespace norvix::media {

// An MPEG-2 pack header: 14 bytes, the clock reference in bytes 4..8.
constexpr int64_t kPackHeaderSize = 14;

// Bytes [first, end) of the files taken as one.
struct ByteSpan {
  int64_t first = 0;
  int64_t end = 0;
};

class TitleReader {
 public:
  // The files in the order they play; each must exist and hold bytes.
  Status open(const std::vector<std::string>& paths);
  // Only `spans` of the files (each within them, none empty), one after the other in the
  // order given, as one stream: a title's cells in the order its chain plays them. The cell
  // of a byte is then its span.
  Status open(const std::vector<std::string>& paths, const std::vector<ByteSpan>& spans);

  // Up to `size` bytes from the current position: the count, 0 at the end, -1 on a read
  // error (failure() says which).
  int read(uint8_t* buffer, int size);
  // Moves to byte `position` of the stream; false beyond its end.
  bool seek(int64_t position);

  int64_t size() const { return size_; }
  // The first file, once open.
  const std::string& first_path() const { return parts_.front().path; }
  int64_t position() const { return position_; }
  const std::optional<Error>& failure() const { return failure_; }

  // The cell of the byte at `position`: its span; without spans, how many times the clock
  // started again before it, among the bytes read so far.
  int cell_at(int64_t position) const;

 private:
  struct Part {
    std::string path;
    int64_t start = 0;
    int64_t size = 0;
  };
  // A span of the stream: `size` bytes from `first` of the files, from `at` of the stream.
  struct Piece {
    int64_t first = 0;
    int64_t size = 0;
    int64_t at = 0;
  };
  bool open_part_at(int64_t position);
  // Looks at the pack headers of the whole blocks in bytes [at, at + count) not seen before.
  void note_clocks(const uint8_t* bytes, int64_t at, int64_t count);
  void note_clock(int64_t block, const uint8_t* pack);

  std::vector<Part> parts_;
  std::vector<Piece> pieces_;  // empty: the files whole
  int64_t size_ = 0;
  int64_t position_ = 0;
  int64_t file_position_ = -1;  // where the open part's next read lands, in the files taken as one
  platform::File file_;
  int open_part_ = -1;
  std::optional<Error> failure_;
  // Stream positions of the packs whose clock went back: the first pack of each cell after
  // the first.
  std::vector<int64_t> cell_starts_;
  uint64_t previous_scr_ = 0;
  int64_t clocks_seen_until_ = 0;
  // The start of a header that the end of the last read cut.
  std::array<uint8_t, kPackHeaderSize> partial_{};
  size_t partial_size_ = 0;
  int64_t partial_block_ = 0;
};

}  // namespace norvix::media
