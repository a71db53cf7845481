// Where chapters begin in the run of frames, from the bytes their pictures came from.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "media/chapter_marks.h"

namespace norvix::media {
namespace {

TEST(ChapterMarks, AChapterBeginsWithTheFirstPictureFromItsBytesOrLater) {
  // Chapters at bytes 0, 10000, 12000, 13000 and 50000; pictures in display order with the
  // offsets of the packets they came from (-1: a picture cut from the middle of a packet).
  ChapterMarks marks({0, 10000, 12000, 13000, 50000});
  const std::vector<std::pair<int64_t, int64_t>> pictures = {
      {2048, 0},
      {6144, 1},
      {-1, 2},
      // The picture at 11000 opens the second chapter; the third has no picture of its own
      // and begins with the fourth's, at 14000.
      {11000, 3},
      {-1, 4},
      {14000, 5},
      {20000, 6},
  };
  for (const auto& [offset, index] : pictures) marks.on_picture(offset, index);
  // The fifth chapter holds no picture: it is not reached.
  EXPECT_EQ(marks.first_frames(), (std::vector<int64_t>{0, 3, 5, 5}));
}

TEST(ChapterMarks, APictureOfUnknownPlaceOpensNoChapter) {
  ChapterMarks marks({0, 4096});
  marks.on_picture(-1, 0);
  marks.on_picture(-1, 1);
  marks.on_picture(8192, 2);
  EXPECT_EQ(marks.first_frames(), (std::vector<int64_t>{2, 2}));
}

}  // namespace
}  // namespace norvix::media
