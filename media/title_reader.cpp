/*
 * Maps one stream position to a place in the files, and notes on the way where the clock restarts.
 * read() turns the position into an offset in the files taken as one, through the pieces if spans
 * were given, and open_part_at() turns that into a file and an offset in it, with one file open at
 * a time. The bytes read then pass through note_clocks(), whose findings cell_at() uses when there
 * are no spans, so that count relies on reading front to back.
 */
#include "media/title_reader.h"

#include <algorithm>
#include <cerrno>

namespace norvix::media {
namespace {
// A DVD program stream is cut into packs of 2048 bytes, each starting with an MPEG-2 pack
// header whose bytes 4..8 hold the 33-bit system clock reference (SCR) base.
constexpr int64_t kPackSize = 2048;
constexpr uint32_t kPackStartCode = 0x000001BA;
constexpr size_t kScrOffset = 4;

// Each byte is widened before its shift, since 0x80 or more shifted by 24 as an int would reach
// the sign bit.
uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// SCR base [32..30] = byte 4 bits 5..3, [29..28] = bits 1..0, [27..20] = byte 5,
// [19..15] = byte 6 bits 7..3, [14..13] = bits 1..0, [12..5] = byte 7, [4..0] = byte 8 bits 7..3.
uint64_t pack_scr(const uint8_t* pack) {
  // The masks step over the marker bits between the fields: bytes 44 00 04 00 04 give 0, and 44 00
  // 0C 00 04 give 1 << 15 = 32768.
  const uint8_t* s = pack + kScrOffset;
  return (static_cast<uint64_t>((s[0] >> 3) & 0x07) << 30) | (static_cast<uint64_t>(s[0] & 0x03) << 28) |
         (static_cast<uint64_t>(s[1]) << 20) | (static_cast<uint64_t>((s[2] >> 3) & 0x1F) << 15) |
         (static_cast<uint64_t>(s[2] & 0x03) << 13) | (static_cast<uint64_t>(s[3]) << 5) |
         static_cast<uint64_t>((s[4] >> 3) & 0x1F);
}
}  // namespace

Status TitleReader::open(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::optional<int64_t> size = platform::file_size(path);
    if (!size) return Error{path, -1, "no such file"};
    if (*size == 0) return Error{path, -1, "the file is empty"};
    // size_ is still the sum of the files before this one: files of 1000 and 500 bytes start at 0
    // and 1000. As empty files are refused, the starts strictly ascend, which the search in
    // open_part_at() relies on.
    parts_.push_back(Part{path, size_, *size});
    size_ += *size;
  }
  if (parts_.empty()) return make_error("no VOB files");
  return success();
}

Status TitleReader::open(const std::vector<std::string>& paths, const std::vector<ByteSpan>& spans) {
  NORVIX_TRY(open(paths));
  // Spans are checked against the files' total, kept here because size_ becomes the length of the
  // spans below.
  const int64_t files_size = size_;
  int64_t at = 0;
  for (const ByteSpan& span : spans) {
    if (span.first < 0 || span.end <= span.first || span.end > files_size) {
      return Error{parts_.front().path, span.first,
                   "a cell of bytes " + std::to_string(span.first) + " to " + std::to_string(span.end) +
                       " lies outside the title's " + std::to_string(files_size) + " bytes"};
    }
    // Spans [4096, 8192) and [0, 2048) become pieces at 0 and 4096 of a stream of 6144 bytes. They
    // need not ascend in the files, but their `at` does.
    pieces_.push_back(Piece{span.first, span.end - span.first, at});
    at += span.end - span.first;
  }
  if (pieces_.empty()) return Error{parts_.front().path, -1, "the title has no cells"};
  size_ = at;
  return success();
}

// Finds the first part that starts after `position` and takes the one before it: with starts 0 and
// 1000, byte 1000 belongs to the second file. The caller keeps `position` below the files' end.
bool TitleReader::open_part_at(int64_t position) {
  const auto after = std::upper_bound(parts_.begin(), parts_.end(), position,
                                      [](int64_t p, const Part& part) { return p < part.start; });
  const int index = static_cast<int>(after - parts_.begin()) - 1;
  if (index < 0) return false;
  if (index != open_part_) {
    file_.close();
    // Cleared before the attempt, so that a failed open does not leave the closed file marked as
    // open.
    open_part_ = -1;
    if (!file_.open_read(parts_[static_cast<size_t>(index)].path, platform::ReadPattern::kSequential)) {
      failure_ = Error{parts_[static_cast<size_t>(index)].path, -1, "cannot open: " + platform::error_text(errno)};
      return false;
    }
    open_part_ = index;
  }
  const Part& part = parts_[static_cast<size_t>(index)];
  if (!file_.seek(position - part.start, platform::SeekOrigin::kBegin)) {
    failure_ = Error{part.path, position - part.start, "cannot seek: " + platform::error_text(errno)};
    return false;
  }
  return true;
}

// Fills the buffer across file and piece borders, so a short count means the stream's end. An
// error gives -1 even if earlier rounds of the loop delivered bytes.
int TitleReader::read(uint8_t* buffer, int size) {
  int got = 0;
  while (got < size && position_ < size_) {
    // Where the stream's byte lies in the files, and how many follow it there in one run.
    int64_t at = position_;
    int64_t run = size_ - position_;
    if (!pieces_.empty()) {
      const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), position_,
                                          [](int64_t p, const Piece& piece) { return p < piece.at; });
      // The first piece is at 0 and position_ is not negative, so there is a piece before `after`.
      // With the pieces 4096 to 8192 and 0 to 2048, position 5000 gives at = 904 and run = 1144.
      const Piece& piece = *(after - 1);
      at = piece.first + (position_ - piece.at);
      run = piece.at + piece.size - position_;
    }
    // Seeks when no file is open, when a seek or a new piece moved the place, or when the open
    // file is used up and the next one must follow. Pieces that adjoin in the files are read on
    // without a seek.
    if (open_part_ < 0 || at != file_position_ ||
        at == parts_[static_cast<size_t>(open_part_)].start + parts_[static_cast<size_t>(open_part_)].size) {
      if (!open_part_at(at)) return -1;
      file_position_ = at;
    }
    const Part& part = parts_[static_cast<size_t>(open_part_)];
    const int64_t left_in_part = part.start + part.size - at;
    // No single read crosses the end of the file or of the piece; the loop takes up the rest.
    const size_t want = static_cast<size_t>(std::min<int64_t>({size - got, left_in_part, run}));
    const int64_t n = file_.read(buffer + got, want);
    if (n < 0) {
      failure_ = Error{part.path, at - part.start, "read failed: " + platform::error_text(errno)};
      return -1;
    }
    if (n == 0) {
      // The file is shorter than when the title was opened.
      failure_ = Error{part.path, at - part.start, "the file ends early (it shrank while being read)"};
      return -1;
    }
    // Takes the stream position, not the one in the files, and so must run before position_ moves
    // on.
    note_clocks(buffer + got, position_, n);
    got += static_cast<int>(n);
    position_ += n;
    file_position_ += n;
  }
  return got;
}

bool TitleReader::seek(int64_t position) {
  // The end itself is allowed; a read there returns 0.
  if (position < 0 || position > size_) return false;
  position_ = position;
  file_position_ = -1;  // the open part seeks where the next read lands
  return true;
}

void TitleReader::note_clocks(const uint8_t* bytes, int64_t at, int64_t count) {
  // A header cut by the end of the read before is completed from this one.
  if (partial_size_ > 0 && at == partial_block_ + static_cast<int64_t>(partial_size_)) {
    // If 6 bytes of the header came before, this takes the other 8, or fewer if the read is
    // shorter still, and then the next read goes on.
    const size_t more = std::min<size_t>(partial_.size() - partial_size_, static_cast<size_t>(count));
    std::copy(bytes, bytes + more, partial_.begin() + static_cast<std::ptrdiff_t>(partial_size_));
    partial_size_ += more;
    if (partial_size_ == partial_.size()) {
      note_clock(partial_block_, partial_.data());
      partial_size_ = 0;
    }
  }
  // Blocks are counted from the start of the whole stream.
  int64_t block = std::max(clocks_seen_until_, (at + kPackSize - 1) / kPackSize * kPackSize);
  // Blocks below clocks_seen_until_ are passed over, so bytes read again after a seek back do not
  // record a cell twice.
  for (; block + kPackHeaderSize <= at + count; block += kPackSize) note_clock(block, bytes + (block - at));
  // A read of 4100 bytes from 0 notes blocks 0 and 2048 and keeps the 4 bytes of block 4096 for
  // the next read to complete.
  if (block < at + count && block >= clocks_seen_until_) {
    partial_block_ = block;
    partial_size_ = static_cast<size_t>(at + count - block);
    std::copy(bytes + (block - at), bytes + count, partial_.begin());
    block += kPackSize;
  }
  clocks_seen_until_ = std::max(clocks_seen_until_, block);
}

// Called with ascending blocks, which keeps cell_starts_ sorted for cell_at(). Clocks 5000, 9000,
// 120 start a cell at the third pack; a block without a pack header changes nothing.
void TitleReader::note_clock(int64_t block, const uint8_t* pack) {
  if (be32(pack) != kPackStartCode) return;
  const uint64_t scr = pack_scr(pack);
  // A clock below the one before, or a clock of 0 after a running one, starts a new cell.
  if (block > 0 && (scr < previous_scr_ || (scr == 0 && previous_scr_ != 0))) cell_starts_.push_back(block);
  // Block 0 sets this too, though it opens cell 0 without an entry in cell_starts_.
  previous_scr_ = scr;
}

int TitleReader::cell_at(int64_t position) const {
  if (!pieces_.empty()) {
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), position,
                                        [](int64_t p, const Piece& piece) { return p < piece.at; });
    // A position before the stream, such as the -1 of an unknown one, gives cell 0 instead of -1.
    return std::max(0, static_cast<int>(after - pieces_.begin()) - 1);
  }
  // Counts the starts at or before `position`: with starts 4096 and 10240, byte 4095 is in cell 0,
  // 4096 in cell 1 and 12000 in cell 2.
  return static_cast<int>(std::upper_bound(cell_starts_.begin(), cell_starts_.end(), position) - cell_starts_.begin());
}

}  // namespace norvix::media
