/*
 * Builds a whole SubRip document in memory: the events chosen by events_to_write become numbered
 * cues with a time line, their text lines and a closing blank line.
 */
#include "text/srt_writer.h"

#include "text/cue_text.h"

namespace norvix::text {
namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int kHourDigits = 2;
constexpr char kFractionSeparator = ',';
constexpr const char* kTopPlacement = "{\\an8}";
// SRT has no escapes, but its readers take "<" for a tag, "{" for a style code and "\N" for a
// line break.
constexpr const char* kMarkupOpeners = "<{\\";

}  // namespace

std::string srt_document(const std::vector<TextEvent>& events) {
  std::string out;
  size_t number = 0;
  for (const TextEvent& event : events_to_write(events)) {
    const CueTimes times = cue_times(event, kMsPerSecond);
    out += std::to_string(++number) + "\n";
    out += clock_text(times.start, kMsPerSecond, kHourDigits, kFractionSeparator) + " --> " +
           clock_text(times.end, kMsPerSecond, kHourDigits, kFractionSeparator) + "\n";
    bool first = true;
    for (const TextLine& line : event.lines) {
      const std::vector<TextSpan> spans = written_spans(line);
      // A line without spans is skipped, as a blank line would end the cue early; first stays
      // true, so the placement code still goes before the first line written.
      if (spans.empty()) continue;
      if (first && event.placement == Placement::kTop) out += kTopPlacement;
      first = false;
      for (const TextSpan& span : spans) {
        // The text's own markup is broken before the italic tags go round it, or those would be
        // broken too.
        const std::string text = with_markup_broken(span.text, kMarkupOpeners);
        out += span.italic ? marked(text, "<i>", "</i>") : text;
      }
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace norvix::text
