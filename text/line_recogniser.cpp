#include "text/line_recogniser.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <mutex>

#ifdef NORVIX_TEXT_OPENMP
#include <omp.h>
#endif

namespace norvix::text {
namespace {

// What the line images are said to be scanned at: only the engine's size guesses use it.
constexpr int kLineResolution = 300;
// Recognisers kept for later lends, at most: a few per core and language.
constexpr size_t kMostKept = 256;

struct Shelf {
  std::mutex mutex;
  std::vector<std::unique_ptr<LineRecogniser>> kept;
};
// Never destroyed: the engines stay loaded until the process ends, whatever the order in which
// the library's own statics go.
Shelf& shelf() {
  static Shelf* const kept = new Shelf;
  return *kept;
}

}  // namespace

Result<std::unique_ptr<LineRecogniser>> lend_recogniser(const std::string& languages) {
  {
    Shelf& s = shelf();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.kept.begin(); it != s.kept.end(); ++it) {
      if ((*it)->languages() != languages) continue;
      std::unique_ptr<LineRecogniser> found = std::move(*it);
      s.kept.erase(it);
      return found;
    }
  }
  auto recogniser = std::make_unique<LineRecogniser>();
  NORVIX_TRY(recogniser->load(languages));
  return recogniser;
}

void give_back(std::unique_ptr<LineRecogniser> recogniser) {
  if (!recogniser || recogniser->languages().empty()) return;
  Shelf& s = shelf();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.kept.size() < kMostKept) s.kept.push_back(std::move(recogniser));
}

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
  languages_.clear();
  // The engine's own messages would go to stderr; the command reports for it. Where they go is
  // one setting for the whole process, set once: loads on several threads at once may not set it.
  static std::once_flag quiet;
  std::call_once(quiet, [] { tesseract::TessBaseAPI().SetVariable("debug_file", "/dev/null"); });
  api_ = std::make_unique<tesseract::TessBaseAPI>();
  if (api_->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    api_.reset();
    return make_error("the recognition languages " + languages + " cannot be loaded");
  }
  api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  // The lines are dark on white by construction: reading a doubtful word once more inverted
  // only costs time.
  api_->SetVariable("tessedit_do_invert", "0");
  languages_ = languages;
  return success();
}

std::vector<RecognisedWord> LineRecogniser::recognise(const GreyImage& line) {
  std::vector<RecognisedWord> words;
  if (!api_ || line.width <= 0 || line.height <= 0) return words;
#ifdef NORVIX_TEXT_OPENMP
  // A team of threads for each of the engine's loops, in each worker, would only take the
  // cores from the other workers: no loop of the engine runs in parallel on this thread (the
  // setting is the calling thread's own, and costs nothing to repeat).
  omp_set_max_active_levels(0);
#endif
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
