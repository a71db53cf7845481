#pragma once
// One recogniser per thread: libtesseract's engine loaded once with the stream's languages, then
// asked for one line of text at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "text/picture_preparation.h"

namespace tesseract {
class TessBaseAPI;
}

namespace norvix::text {

struct Box {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
};

struct RecognisedWord {
  std::string text;  // UTF-8
  Box box;           // in the line image
  float confidence = 0;
  std::vector<Box> symbols;  // one per character the engine read, in order
};

class LineRecogniser {
 public:
  LineRecogniser();
  ~LineRecogniser();
  LineRecogniser(const LineRecogniser&) = delete;
  LineRecogniser& operator=(const LineRecogniser&) = delete;

  // Loads the languages ("eng", "deu+eng"); an error when one cannot be loaded. One thread at a
  // time may use the recogniser.
  Status load(const std::string& languages);
  const std::string& languages() const { return languages_; }
  // The words of one line, left to right; none when the engine reads nothing.
  std::vector<RecognisedWord> recognise(const GreyImage& line);
  // Whether the loaded language data's word list holds `word`.
  bool knows_word(const std::string& word) const;

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  std::string languages_;
};

// Recognisers are loaded once in a process (a load reads tens of megabytes): a loaded one for
// `languages` given back before, or a new one. The error is load's.
Result<std::unique_ptr<LineRecogniser>> lend_recogniser(const std::string& languages);
// Keeps `recogniser` for the next lend of its languages.
void give_back(std::unique_ptr<LineRecogniser> recogniser);

// The language codes of `languages` ("deu+eng" -> deu, eng).
std::vector<std::string> language_codes(const std::string& languages);

}  // namespace norvix::text
