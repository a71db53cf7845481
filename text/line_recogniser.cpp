#include "text/line_recogniser.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#ifdef NORVIX_TEXT_OPENMP
#include <omp.h>
#endif

namespace norvix::text {
namespace {

// What the line images are said to be scanned at: only the engine's size guesses use it.
constexpr int kLineResolution = 300;

}  // namespace

std::vector<std::string> language_codes(const std::string& languages) {
  std::vector<std::string> codes;
  size_t start = 0;
  while (start <= languages.size()) {
    const size_t plus = languages.find('+', start);
    const size_t end = plus == std::string::npos ? languages.size() : plus;
    if (end > start) codes.push_back(languages.substr(start, end - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return codes;
}

LineRecogniser::LineRecogniser() = default;
LineRecogniser::~LineRecogniser() {
  if (api_) api_->End();
}

Status LineRecogniser::load(const std::string& languages) {
#ifdef NORVIX_TEXT_OPENMP
  // A team of threads for each of the engine's loops, in each worker, would only take the
  // cores from the other workers: no loop of the engine runs in parallel on this thread (the
  // setting is the calling thread's own).
  omp_set_max_active_levels(0);
#endif
  api_ = std::make_unique<tesseract::TessBaseAPI>();
  // The engine's own messages would go to stderr; the command reports for it.
  const std::vector<std::string> names{"debug_file"};
  const std::vector<std::string> values{"/dev/null"};
  if (api_->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
    api_.reset();
    return make_error("the recognition languages " + languages + " cannot be loaded");
  }
  api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  return success();
}

std::vector<RecognisedWord> LineRecogniser::recognise(const GreyImage& line) {
  std::vector<RecognisedWord> words;
  if (!api_ || line.width <= 0 || line.height <= 0) return words;
  api_->SetImage(line.pixels.data(), line.width, line.height, 1, line.width);
  api_->SetSourceResolution(kLineResolution);
  if (api_->Recognize(nullptr) != 0) return words;
  std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
  if (!it) return words;
  const tesseract::PageIteratorLevel word_level = tesseract::RIL_WORD;
  do {
    if (it->Empty(word_level)) continue;
    RecognisedWord word;
    std::unique_ptr<char[]> text(it->GetUTF8Text(word_level));
    if (!text) continue;
    word.text = text.get();
    it->BoundingBox(word_level, &word.box.left, &word.box.top, &word.box.right, &word.box.bottom);
    word.confidence = it->Confidence(word_level);
    do {
      Box symbol;
      if (it->BoundingBox(tesseract::RIL_SYMBOL, &symbol.left, &symbol.top, &symbol.right, &symbol.bottom))
        word.symbols.push_back(symbol);
    } while (!it->IsAtFinalElement(word_level, tesseract::RIL_SYMBOL) && it->Next(tesseract::RIL_SYMBOL));
    words.push_back(std::move(word));
  } while (it->Next(word_level));
  return words;
}

bool LineRecogniser::knows_word(const std::string& word) const { return api_ && api_->IsValidWord(word.c_str()) != 0; }

}  // namespace norvix::text
