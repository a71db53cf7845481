#pragma once
// The music note that marks sung lines. Recognisers trained on prose have no such character and
// read it as J, !, >, I, D or T; its shape tells it apart: a tall glyph whose foot is a filled
// head several times as wide as the stem above it, about half as wide as the glyph.

#include "text/picture_preparation.h"

namespace norvix::text {

// One connected piece of ink in a picture.
struct InkPiece {
  LineBox box;
  size_t pixels = 0;
};

// The pieces of ink of `line` that lie first and last from the left (by their left and right
// edges); nothing when the line holds no ink.
struct EndPieces {
  bool found = false;
  InkPiece first;
  InkPiece last;
};
EndPieces end_pieces(const InkPicture& picture, const LineBox& line);

// Whether `piece` of a line `line_height` tall has the note's shape.
bool looks_like_note(const InkPicture& picture, const InkPiece& piece, int32_t line_height);

}  // namespace norvix::text
