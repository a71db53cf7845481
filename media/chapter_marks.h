#pragma once
// Where the title's chapters begin in the run of frames: a chapter begins with the first
// picture, in display order, that comes from its bytes or later ones.

#include <cstdint>
#include <utility>
#include <vector>

namespace norvix::media {

class ChapterMarks {
 public:
  // Where each chapter begins in the title's files taken as one, in bytes, ascending.
  explicit ChapterMarks(std::vector<int64_t> starts) : starts_(std::move(starts)) {}

  // Picture `index` of the run of frames, read from `offset` in the files (-1: not known).
  void on_picture(int64_t offset, int64_t index) {
    if (offset < 0) return;
    while (first_frames_.size() < starts_.size() && offset >= starts_[first_frames_.size()]) {
      first_frames_.push_back(index);
    }
  }

  // The first frame of each chapter reached so far, in chapter order; a chapter whose bytes
  // hold no picture begins where the next one does.
  const std::vector<int64_t>& first_frames() const { return first_frames_; }

 private:
  std::vector<int64_t> starts_;
  std::vector<int64_t> first_frames_;
};

}  // namespace norvix::media
