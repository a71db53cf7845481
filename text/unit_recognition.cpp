#include "text/unit_recognition.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "text/italics.h"
#include "text/music_note.h"

namespace norvix::text {
namespace {

// The height a line is scaled to: what the recogniser reads best, at little cost.
constexpr double kLineHeight = 44;
constexpr double kLeastScale = 1.5;
constexpr double kMostScale = 5;
// Lines are scaled no larger than this, however large the picture: what the recogniser reads
// best, and a bound on what it is given.
constexpr double kTallestLine = 160;
constexpr double kWidestLine = 8192;
constexpr char kNote[] = "\u266A";
// A word's slant is its own when it has this many letters or digits; shorter ones (a dash, a
// question mark, "à") take the slant of the words around them.
constexpr int kLettersForSlant = 2;

// Code points of UTF-8 text (invalid bytes count as one each).
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    length = std::min(length, text.size() - i);
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

int letter_count(const std::string& text) {
  int letters = 0;
  for (const std::string& c : characters(text)) {
    const unsigned char lead = static_cast<unsigned char>(c[0]);
    // ASCII letters and digits, and the Latin letters of the two-byte range (U+00C0 on).
    if ((c.size() == 1 && std::isalnum(lead) != 0) || (c.size() == 2 && lead >= 0xC3 && lead <= 0xC9)) ++letters;
  }
  return letters;
}

bool closes(const std::string& text) {
  for (const std::string& c : characters(text)) {
    if (c != "?" && c != "!" && c != ":" && c != ";" && c != "." && c != "," && c != "\u00BB" && c != "\"" &&
        c != "\u201C" && c != "\u201D" && c != ")")
      return false;
  }
  return true;
}

// How a word's slant was found.
enum class Slanted { kUnmeasured, kUnsure, kKnown };

struct LineWord {
  std::string text;
  Box box;
  std::vector<Box> symbols;
  bool italic = false;
  Slanted slant = Slanted::kUnmeasured;
};

// Puts the note in for what the recogniser read in place of it: the characters of the first
// (or last) word that lie on the note's columns [from, to) of the line image; a word of its own
// when the recogniser read nothing there.
void put_note(std::vector<LineWord>& words, int32_t from, int32_t to, bool at_start) {
  if (words.empty()) {
    words.push_back(LineWord{kNote, Box{from, 0, to, 0}, {}, false, Slanted::kUnmeasured});
    return;
  }
  LineWord& word = at_start ? words.front() : words.back();
  std::vector<std::string> chars = characters(word.text);
  size_t covered = 0;  // characters on the note's columns, counted from its side
  if (chars.size() == word.symbols.size()) {
    for (size_t k = 0; k < chars.size(); ++k) {
      // A character read on the note's columns: at least half of it within them.
      const Box& s = word.symbols[at_start ? k : chars.size() - 1 - k];
      const int32_t overlap = std::min(s.right, to) - std::max(s.left, from);
      if (2 * overlap < s.right - s.left) break;
      ++covered;
    }
  } else if (word.box.left >= from - (to - from) / 2 && word.box.right <= to + (to - from) / 2) {
    covered = chars.size();
  }
  if (covered == 0) {
    const LineWord note{kNote, Box{from, word.box.top, to, word.box.bottom}, {}, false, Slanted::kUnmeasured};
    words.insert(at_start ? words.begin() : words.end(), note);
    return;
  }
  if (covered == chars.size()) {
    word.text = kNote;
    word.symbols.clear();
    return;
  }
  // The note and the word were read as one: two words.
  std::string rest;
  for (size_t k = at_start ? covered : 0; k < (at_start ? chars.size() : chars.size() - covered); ++k) rest += chars[k];
  LineWord note{kNote, Box{from, word.box.top, to, word.box.bottom}, {}, false, Slanted::kUnmeasured};
  word.text = rest;
  word.symbols.clear();
  words.insert(at_start ? words.begin() : words.end(), note);
}

// The letters of a word its slant is not measured on: those drawn of two mirrored diagonals (W,
// V, A, X...), which lean alike both ways in any face and, wide, would outweigh the rest; none
// where the letters are not known one by one, or where they are all such.
std::vector<Box> mirrored_letters(const LineWord& word) {
  static const std::string kMirrored = "AMVWXYvwxy";
  const std::vector<std::string> chars = characters(word.text);
  std::vector<Box> boxes;
  if (chars.size() != word.symbols.size()) return boxes;
  for (size_t k = 0; k < chars.size(); ++k) {
    if (chars[k].size() == 1 && kMirrored.find(chars[k][0]) != std::string::npos) boxes.push_back(word.symbols[k]);
  }
  if (boxes.size() == chars.size()) boxes.clear();
  return boxes;
}

// Words whose slant tells too little take that of their neighbours. Too short to measure (a
// dash, a question mark, "à"): a closing mark the word's before it, others the word's after it.
// Measured but unsure: italic when the measured words on both sides are (on one side at the
// line's ends). With no measured word on the line, upright.
void settle_slants(std::vector<LineWord>& words) {
  std::vector<const LineWord*> before(words.size(), nullptr);
  std::vector<const LineWord*> after(words.size(), nullptr);
  for (size_t k = 1; k < words.size(); ++k)
    before[k] = words[k - 1].slant == Slanted::kKnown ? &words[k - 1] : before[k - 1];
  for (size_t k = words.size() - 1; k-- > 0;)
    after[k] = words[k + 1].slant == Slanted::kKnown ? &words[k + 1] : after[k + 1];
  for (size_t k = 0; k < words.size(); ++k) {
    LineWord& word = words[k];
    if (word.slant == Slanted::kKnown) continue;
    const LineWord* left = before[k];
    const LineWord* right = after[k];
    if (word.slant == Slanted::kUnsure) {
      word.italic = (left != nullptr || right != nullptr) && (left == nullptr || left->italic) &&
                    (right == nullptr || right->italic);
      continue;
    }
    const LineWord* from = left == nullptr ? right : right == nullptr ? left : closes(word.text) ? left : right;
    word.italic = from != nullptr && from->italic;
  }
}

}  // namespace

std::vector<TextLine> recognise_picture(const InkPicture& picture, LineRecogniser& recogniser, const WordList& known) {
  std::vector<TextLine> lines;
  for (const LineBox& box : split_lines(picture)) {
    const double scale = std::min({std::clamp(kLineHeight / box.height(), kLeastScale, kMostScale),
                                   kTallestLine / box.height(), kWidestLine / box.width()});
    const int32_t padding = static_cast<int32_t>(std::lround(kLineHeight / 3));
    const GreyImage image = line_image(picture, box, scale, padding);
    std::vector<RecognisedWord> read = recogniser.recognise(image);
    std::vector<LineWord> words;
    words.reserve(read.size() + 2);
    for (RecognisedWord& r : read)
      words.push_back(LineWord{std::move(r.text), r.box, std::move(r.symbols), false, Slanted::kUnmeasured});

    // Notes at either end of the line, told by their shape.
    const EndPieces ends = end_pieces(picture, box);
    auto columns = [&](const InkPiece& piece, int32_t* from, int32_t* to) {
      *from = static_cast<int32_t>(std::floor((piece.box.left - box.left) * scale)) + padding;
      *to = static_cast<int32_t>(std::ceil((piece.box.right - box.left) * scale)) + padding;
    };
    if (ends.found) {
      const bool first_is_note = looks_like_note(picture, ends.first, box.height());
      const bool last_is_note =
          ends.last.box.left != ends.first.box.left && looks_like_note(picture, ends.last, box.height());
      int32_t from = 0;
      int32_t to = 0;
      if (first_is_note) {
        columns(ends.first, &from, &to);
        put_note(words, from, to, true);
      }
      if (last_is_note) {
        columns(ends.last, &from, &to);
        put_note(words, from, to, false);
      }
    }
    if (words.empty()) continue;

    std::vector<std::string> texts;
    texts.reserve(words.size());
    for (const LineWord& word : words) texts.push_back(word.text);
    correct_words(texts, known, recogniser);
    for (size_t k = 0; k < words.size(); ++k) words[k].text = texts[k];

    for (LineWord& word : words) {
      if (letter_count(word.text) < kLettersForSlant) continue;
      const Face face = face_of(measure_slant(image, word.box, mirrored_letters(word)));
      word.italic = face == Face::kItalic;
      word.slant = face == Face::kUnsure ? Slanted::kUnsure : Slanted::kKnown;
    }
    settle_slants(words);

    TextLine line;
    for (const LineWord& word : words) {
      if (word.text.empty()) continue;
      if (!line.spans.empty() && line.spans.back().italic == word.italic) {
        line.spans.back().text += " " + word.text;
      } else {
        if (!line.spans.empty()) line.spans.back().text += " ";
        line.spans.push_back(TextSpan{word.text, word.italic});
      }
    }
    if (!line.spans.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

PictureKey picture_key(const SubpictureImage& image) {
  PictureKey key;
  key.width = image.width();
  key.height = image.height();
  // FNV-1a and a multiply-xorshift mix: independent enough for two halves of one key.
  uint64_t a = 0xcbf29ce484222325ull;
  uint64_t b = 0x9e3779b97f4a7c15ull;
  auto mix = [&](uint8_t v) {
    a = (a ^ v) * 0x100000001b3ull;
    b = (b + v + 1) * 0xbf58476d1ce4e5b9ull;
    b ^= b >> 31;
  };
  for (const uint8_t c : image.colors) mix(c);
  for (const uint8_t v : image.pixels) mix(v);
  key.first = a;
  key.second = b;
  return key;
}

std::pair<int32_t, int32_t> ink_rows(const InkPicture& picture) {
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.ink.data() + static_cast<size_t>(y) * picture.width;
    if (std::any_of(row, row + picture.width, [](uint8_t v) { return v != 0; })) {
      if (first < 0) first = picture.top + y;
      last = picture.top + y;
    }
  }
  return {first, last};
}

}  // namespace norvix::text
