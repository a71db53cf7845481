/*
 * Turns a source's subtitle pictures into text files in three passes over one list of targets. The
 * list fixes each stream's file name and recogniser languages, and the first pass checks them all
 * before any recognition. The second recognises stream by stream and holds the events in memory;
 * the last writes the files. Recognition reads the source's selected substream, so the selection
 * moves during the second pass and is put back before the third.
 */
#include "text/text_export.h"

#include <algorithm>
#include <set>

#include "platform/file.h"
#include "text/cue_text.h"
#include "text/ocr_language.h"

namespace norvix::text {
namespace {

constexpr unsigned kByteBits = 8;
constexpr uint16_t kByteMask = 0xFF;

const char* extension_of_format(TextFormat format) {
  switch (format) {
    case TextFormat::kSrt:
      return ".srt";
    case TextFormat::kWebVtt:
      return ".vtt";
    case TextFormat::kAss:
      return ".ass";
  }
  return "";
}

// Where the last component's extension starts; npos without one.
size_t extension_at(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  // A dot in a folder's name ("a.b/film") or at the start of the name (".srt") does not count.
  return dot == std::string::npos || dot <= name ? std::string::npos : dot;
}

// "en" of a code of two letters; empty for any other.
std::string code_letters(uint16_t code) {
  std::string letters;
  // The first letter is in the high byte: 0x656E gives "en", and so does 0x454E.
  for (const char c : {static_cast<char>(code >> kByteBits), static_cast<char>(code & kByteMask)}) {
    if (c >= 'a' && c <= 'z') {
      letters += c;
    } else if (c >= 'A' && c <= 'Z') {
      letters += static_cast<char>(c - 'A' + 'a');
    } else {
      return std::string();
    }
  }
  return letters;
}

// The file's name without its folder and extension, for the ASS title.
std::string stem_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = extension_at(path);
  return path.substr(name, (dot == std::string::npos ? path.size() : dot) - name);
}

}  // namespace

std::vector<TextStreamTarget> text_export_targets(const SubpictureSource& source, const TextExportRequest& request) {
  std::vector<TextStreamTarget> targets;
  if (request.all_languages) {
    const int count = std::min<int>(static_cast<int>(source.language_codes.size()), SubpictureSource::kSubstreamCount);
    for (int k = 0; k < count; ++k) {
      TextStreamTarget target;
      target.substream = source.substream_of_language(k);
      target.language = k;
      targets.push_back(target);
    }
  } else {
    TextStreamTarget target;
    target.substream = source.selected_substream();
    target.language = source.selected_language();
    targets.push_back(target);
  }
  const size_t dot = extension_at(request.path);
  const std::string base = dot == std::string::npos ? request.path : request.path.substr(0, dot);
  // The path's own extension wins over the format's: "film.txt" gives "film.en.txt" whatever the
  // format.
  const std::string extension =
      dot == std::string::npos ? extension_of_format(request.format) : request.path.substr(dot);
  std::set<std::string> named;
  for (TextStreamTarget& target : targets) {
    // A language of -1 leaves the code at 0, which yields no letters.
    if (target.language >= 0 && static_cast<size_t>(target.language) < source.language_codes.size()) {
      target.code = source.language_codes[static_cast<size_t>(target.language)];
    }
    const std::string letters = code_letters(target.code);
    if (!request.all_languages) {
      target.path = request.path;
    } else {
      target.path = base + (letters.empty() ? "" : "." + letters) + extension;
      // The first stream of a name keeps it plain: en, de, en on substreams 0, 1, 3 give
      // NAME.en.srt, NAME.de.srt, NAME.en.3.srt.
      if (letters.empty() || named.count(target.path) != 0) {
        target.path =
            base + (letters.empty() ? "" : "." + letters) + "." + std::to_string(target.substream) + extension;
      }
    }
    named.insert(target.path);
    target.ocr_languages = request.ocr_languages;
    // The request's languages come first, then those of the stream's code; the flag is set only
    // when both are empty.
    if (target.ocr_languages.empty()) target.ocr_languages = ocr_language_of(target.code);
    if (target.ocr_languages.empty()) {
      target.ocr_languages = kFallbackOcrLanguage;
      target.fallback = true;
    }
  }
  return targets;
}

Result<TextExportReport> export_text(SubpictureSource& source, const TextExportRequest& request,
                                     const TextExportProgress& progress) {
  TextExportReport report;
  const std::vector<TextStreamTarget> targets = text_export_targets(source, request);
  // What would stop the export is found before an hour of recognition: a language without its
  // data, a target that is a folder.
  std::set<std::string> checked;
  size_t total = 0;
  for (const TextStreamTarget& target : targets) {
    // insert() reports true only for a new value, so languages shared by several streams are
    // checked once.
    if (checked.insert(target.ocr_languages).second) NORVIX_TRY(check_recognition_languages(target.ocr_languages));
    NORVIX_TRY(platform::check_target(target.path, platform::DeviceTarget::kStreamed));
    total += source.entries[static_cast<size_t>(target.substream)].size();
  }

  // The caller's selection, restored on an error as well as after the loop, which a stop also
  // reaches.
  const int remembered = source.selected_substream();
  std::vector<std::vector<TextEvent>> events;  // of each stream, written once every stream is done
  size_t done_before = 0;
  for (const TextStreamTarget& target : targets) {
    source.select_substream(target.substream);
    const RecognitionOptions options{target.ocr_languages, request.words_path, request.jobs, request.forced_only};
    const size_t units = source.entries[static_cast<size_t>(target.substream)].size();
    // Progress counts across streams: after one of 400 units, the tenth unit of a second with 300
    // is reported as 410 of 700. Without a callback nothing stops the run.
    Result<StreamText> text = recognise_stream(
        source, options, [&](size_t done, size_t) { return !progress || progress(done_before + done, total); });
    // Advanced only once the call has returned, since the callback reads it by reference.
    done_before += units;
    if (!text) {
      source.select_substream(remembered);
      return text.error();
    }
    if (text->stopped) {
      report.stopped = true;
      break;
    }
    TextStreamWritten stream;
    stream.target = target;
    stream.units = units;
    stream.left_out = std::move(text->left_out);
    report.streams.push_back(std::move(stream));
    // Pushed together with report.streams, so index n means the same stream in both; a stopped
    // stream enters neither.
    events.push_back(std::move(text->events));
  }
  source.select_substream(remembered);
  if (report.stopped) return report;

  TextDocumentInfo info;
  info.video_width = source.video_width;
  info.video_height = source.video_height;
  for (size_t n = 0; n < report.streams.size(); ++n) {
    TextStreamWritten& stream = report.streams[n];
    stream.events = events_to_write(events[n]).size();
    // No file is started here, so one already at that path stays.
    if (stream.events == 0) continue;
    // Taken from each stream's own path: "/a/film.en.ass" is titled "film.en".
    info.title = stem_of(stream.target.path);
    const std::string document = write_text_document(request.format, events[n], info);
    platform::ReplacingFile file(stream.target.path, platform::DeviceTarget::kStreamed);
    NORVIX_TRY(file.start());
    file.file().write(document.data(), document.size());  // finish() reports a failed write
    NORVIX_TRY(file.finish());
    // Set only after finish() succeeds; an error above returns without the report.
    stream.written = true;
    report.events += stream.events;
  }
  return report;
}

}  // namespace norvix::text
