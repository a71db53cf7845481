#pragma once
// The export of a source's subtitles as text: each stream recognised (see stream_recognition.h)
// and written as SRT, WebVTT or ASS. Nothing is written until every stream is recognised, and
// each file takes its target's place only when complete: a stop or a failure leaves the old
// files as they were.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/subpicture_source.h"
#include "text/stream_recognition.h"
#include "text/text_writer.h"

namespace norvix::text {

struct TextExportRequest {
  std::string path;  // the file; with all_languages, NAME.LANG.EXT beside it per language
  TextFormat format = TextFormat::kSrt;
  bool all_languages = false;  // every stream with a language code, else the selected one
  bool forced_only = false;
  std::string ocr_languages;  // the recogniser's languages for every stream; empty: by each one's language
  std::string words_path;     // extra words (names), one a line; empty for none
  unsigned jobs = 0;          // recognition threads; 0 for one per core
};

// One stream of the export, as chosen before anything is recognised.
struct TextStreamTarget {
  int substream = 0;
  int language = -1;  // the language it is for the title, -1 when none shows it
  uint16_t code = 0;  // its two-letter code; 0 when unknown
  std::string path;   // the file it is written to
  std::string ocr_languages;
  bool fallback = false;  // ocr_languages is kFallbackOcrLanguage: the stream's language has no data
};

// The streams an export of `request` writes, with their files: the path itself for one stream;
// for every language, NAME.LANG.EXT (NAME.en.srt), a language that appears twice, or a stream of
// no known code, told apart by its substream (NAME.en.3.srt, NAME.5.srt).
std::vector<TextStreamTarget> text_export_targets(const SubpictureSource& source, const TextExportRequest& request);

struct TextStreamWritten {
  TextStreamTarget target;
  size_t units = 0;                   // the stream's units
  size_t events = 0;                  // events written
  std::vector<LeftOutText> left_out;  // units without text, with the reason
  bool written = false;               // the file took its place (a stream without text writes none)
};

struct TextExportReport {
  std::vector<TextStreamWritten> streams;
  size_t events = 0;     // of all streams
  bool stopped = false;  // the progress callback asked to stop: nothing was written
};

// Units recognised of all streams' units; false to stop.
using TextExportProgress = std::function<bool(size_t done, size_t total)>;

// Exports as asked. The error, naming what failed, stops the whole export before any file is
// written (a recognition language without its data, a words file that cannot be read) or when
// a file cannot be created or written; files already committed by then stay.
Result<TextExportReport> export_text(SubpictureSource& source, const TextExportRequest& request,
                                     const TextExportProgress& progress);

}  // namespace norvix::text
