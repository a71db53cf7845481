#pragma once
// The text of every unit of a stream, recognised in parallel.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/subpicture_source.h"
#include "text/text_event.h"

namespace norvix::text {

struct RecognitionOptions {
  std::string languages;   // the recogniser's language codes: "eng", "deu+eng"
  std::string words_path;  // a file of extra words (names), one a line; empty for none
  unsigned jobs = 0;       // worker threads; 0 for one per processor the process may use
  bool forced_only = false;
};

// A unit left out of the text, and why ("no text recognised").
struct LeftOutText {
  size_t entry = 0;
  int64_t start_ticks = 0;
  std::string reason;
};

struct StreamText {
  std::vector<TextEvent> events;  // in entry order
  std::vector<LeftOutText> left_out;
  size_t pictures = 0;   // the distinct pictures recognised: identical ones are recognised once
  bool stopped = false;  // the progress callback asked to stop
};

// Units done of the total; returns false to stop.
using RecognitionProgress = std::function<bool(size_t done, size_t total)>;

// An error naming the Debian package to install when a language's data is missing
// ("tesseract-ocr-deu"); success when every language of `languages` can be loaded.
Status check_recognition_languages(const std::string& languages);

// Recognises the selected substream of `source`, which is left as it was: a clone of it decodes
// the units in order, as `units` does (a unit may keep the colours of the one before it), and
// `jobs` workers recognise them. Progress is reported on the calling thread. An error only for
// what stops the whole stream: a language that cannot be loaded, a words file that cannot be
// read.
Result<StreamText> recognise_stream(const SubpictureSource& source, const RecognitionOptions& options,
                                    const RecognitionProgress& progress);

}  // namespace norvix::text
