#include "text/webvtt_writer.h"

#include "text/cue_text.h"

namespace norvix::text {
namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int kHourDigits = 2;
constexpr char kFractionSeparator = '.';
// The first line of the video from the top: where a top subtitle stands.
constexpr const char* kTopPlacement = " line:0";

// Not WebVTT's own, but its readers that turn cues into styled text take "\N" for a line break.
constexpr const char* kMarkupOpeners = "\\";

// Cue text holds markup: the three characters that start or end it are written as references,
// which also keeps "-->" out of a cue's text.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return with_markup_broken(out, kMarkupOpeners);
}

}  // namespace

std::string webvtt_document(const std::vector<TextEvent>& events) {
  std::string out = "WEBVTT\n\n";
  for (const TextEvent& event : events_to_write(events)) {
    const CueTimes times = cue_times(event, kMsPerSecond);
    out += clock_text(times.start, kMsPerSecond, kHourDigits, kFractionSeparator) + " --> " +
           clock_text(times.end, kMsPerSecond, kHourDigits, kFractionSeparator);
    if (event.placement == Placement::kTop) out += kTopPlacement;
    out += "\n";
    for (const TextLine& line : event.lines) {
      const std::vector<TextSpan> spans = written_spans(line);
      if (spans.empty()) continue;
      for (const TextSpan& span : spans) {
        out += span.italic ? marked(escaped(span.text), "<i>", "</i>") : escaped(span.text);
      }
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace norvix::text
