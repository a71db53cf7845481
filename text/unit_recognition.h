#pragma once
// The text of one unit's picture: its lines recognised one by one, italics marked, the
// recogniser's usual confusions corrected; and the key that finds pictures drawn alike.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "text/line_recogniser.h"
#include "text/picture_preparation.h"
#include "text/text_corrections.h"
#include "text/text_event.h"

namespace norvix::text {

// The lines of text in `picture`, from the top; none when it holds no text.
std::vector<TextLine> recognise_picture(const InkPicture& picture, LineRecogniser& recogniser, const WordList& words);

// Pictures drawn alike: two hashes of the pixels and the colours, with the size, so that
// different pictures share a key with no likelihood worth counting.
struct PictureKey {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t first = 0;
  uint64_t second = 0;

  bool operator==(const PictureKey& other) const {
    return width == other.width && height == other.height && first == other.first && second == other.second;
  }
};
struct PictureKeyHash {
  size_t operator()(const PictureKey& key) const { return static_cast<size_t>(key.first); }
};
PictureKey picture_key(const SubpictureImage& image);

// The rows of the unit's picture that hold ink, first and last; -1 for both without ink.
std::pair<int32_t, int32_t> ink_rows(const InkPicture& picture);

}  // namespace norvix::text
