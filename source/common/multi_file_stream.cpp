#include "source/common/multi_file_stream.h"

#include <algorithm>
#include <limits>

namespace norvix {
namespace {
// position + offset without signed overflow, for offsets that come from files.
int64_t saturating_add(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}
}  // namespace

bool MultiFileStream::add_file(const std::string& path) {
  std::optional<int64_t> size = platform::file_size(path);
  if (!size || *size <= 0) return false;
  files_.push_back(FileEntry{path, *size});
  total_size_ += *size;
  return true;
}

bool MultiFileStream::open_file(int32_t index) {
  close_file();
  if (!current_file_.open_read(files_[static_cast<size_t>(index)].path, read_pattern_)) return false;
  current_index_ = index;
  remaining_ = files_[static_cast<size_t>(index)].size;
  return true;
}

bool MultiFileStream::open_at(int64_t target) {
  int32_t index = 0;
  int64_t file_start = 0;
  while (file_start + files_[static_cast<size_t>(index)].size <= target) {
    file_start += files_[static_cast<size_t>(index)].size;
    ++index;
  }
  if (index != current_index_ || !current_file_.is_open()) {
    if (!open_file(index)) return false;
  }
  int64_t offset_in_file = target - file_start;
  if (!current_file_.seek(offset_in_file, platform::SeekOrigin::kBegin)) {
    close_file();
    return false;
  }
  remaining_ = files_[static_cast<size_t>(index)].size - offset_in_file;
  return true;
}

void MultiFileStream::close_file() {
  current_file_.close();
  current_index_ = -1;
  remaining_ = 0;
}

void MultiFileStream::set_read_pattern(platform::ReadPattern pattern) {
  if (pattern == read_pattern_) return;
  read_pattern_ = pattern;
  // The next read opens the file at the position again, with the new pattern.
  close_file();
}

int64_t MultiFileStream::read(void* buffer, uint32_t length) {
  if (position_ >= total_size_) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t count = 0;
  while (length > 0 && position_ + count < total_size_) {
    if (current_file_.is_open() && remaining_ == 0) close_file();
    // Whatever went before (a boundary, a failed open), the file opened is the one that
    // holds the next byte, at that byte.
    if (!current_file_.is_open() && !open_at(position_ + count)) return -1;
    uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(length, remaining_));
    int64_t n = current_file_.read(out + count, chunk);
    if (n <= 0) break;  // the file holds less than its recorded size: end here, what was stored counts
    length -= static_cast<uint32_t>(n);
    remaining_ -= n;
    count += n;
  }
  position_ += count;
  return count;
}

int MultiFileStream::get_byte() {
  if (position_ >= total_size_) return -1;
  uint8_t byte = 0;
  return read(&byte, 1) == 1 ? byte : -1;
}

int64_t MultiFileStream::seek(int64_t offset, int64_t origin) {
  if (total_size_ == 0) return -1;
  int64_t target = origin == 1   ? saturating_add(position_, offset)
                   : origin == 2 ? saturating_add(total_size_, offset == std::numeric_limits<int64_t>::min()
                                                                   ? std::numeric_limits<int64_t>::max()
                                                                   : -offset)
                                 : offset;
  target = std::clamp<int64_t>(target, 0, total_size_ - 1);
  // The open file is there already (a read goes on where the last one ended): no system call.
  if (target == position_ && current_file_.is_open()) return position_;

  if (!open_at(target)) return position_;
  position_ = target;
  return position_;
}

}  // namespace norvix
