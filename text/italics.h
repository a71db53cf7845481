#pragma once
// Slanted words, told from the glyphs: sheared back by the right slant, an italic word's strokes
// stand upright, and its ink piles into fewer, sharper columns than it does unsheared.

#include <vector>

#include "text/line_recogniser.h"
#include "text/picture_preparation.h"

namespace norvix::text {

struct Slant {
  double shear = 0;  // the shear (x per y, to the right going up) that makes the strokes most upright
  // How much sharper the strokes' edges stand when sheared back by an italic face's slant than
  // when sheared as far the other way: about 1 upright, well above for italics.
  double gain = 1;
  double edges = 0;  // how much edge was measured (0 for an empty box)
};

// The slant of the glyphs within `box` of a line image (dark on white), but for the columns of
// the `ignored` boxes.
Slant measure_slant(const GreyImage& line, const Box& box, const std::vector<Box>& ignored = {});

// What a measured slant says of the face: upright (the strokes stand best unsheared), italic,
// or too little to tell (a short word of round and symmetric letters: "vor", "ou").
enum class Face { kUpright, kItalic, kUnsure };
Face face_of(const Slant& slant);

}  // namespace norvix::text
