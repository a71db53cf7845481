/*
 * Builds a complete ASS script as one string: a header from the document's info, then a Dialogue
 * line for each event that events_to_write returns. A line's text is cleaned and joined by
 * written_spans, then escaped, and only then given the writer's own codes. Nothing is kept between
 * calls.
 */
#include "text/ass_writer.h"

#include "text/cue_text.h"

namespace norvix::text {
namespace {

constexpr int64_t kCentisecondsPerSecond = 100;
constexpr int kHourDigits = 1;
constexpr char kFractionSeparator = '.';
constexpr const char* kTopPlacement = "{\\an8}";
constexpr const char* kLineBreak = "\\N";
// Without a known video the script keeps the format's own default canvas.
constexpr int32_t kDefaultWidth = 384;
constexpr int32_t kDefaultHeight = 288;
// The style's font size and margins in hundredths of the canvas: text the size of a DVD's.
constexpr int32_t kFontPercent = 6;
constexpr int32_t kSideMarginPercent = 5;
constexpr int32_t kBottomMarginPercent = 4;
constexpr int32_t kPercent = 100;
// A backslash starts a code ("\N"), braces a block of them: the text's backslashes are kept
// from starting one (see with_markup_broken), its braces are written as the format's "\{" and "\}".
std::string escaped(const std::string& text) {
  std::string out;
  // The joiners go in before the braces get their backslashes: in the other order a joiner would
  // land between an added backslash and its brace, and the pair would no longer be an escape.
  for (char c : with_markup_broken(text, "\\")) {
    if (c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

std::string header(const TextDocumentInfo& info) {
  const bool sized = info.video_width > 0 && info.video_height > 0;
  const int32_t width = sized ? info.video_width : kDefaultWidth;
  const int32_t height = sized ? info.video_height : kDefaultHeight;
  std::string out = "[Script Info]\n";
  const std::string title = clean_text(info.title);
  if (!title.empty()) out += "Title: " + title + "\n";
  out += "ScriptType: v4.00+\nWrapStyle: 0\nScaledBorderAndShadow: yes\nYCbCr Matrix: None\n";
  out += "PlayResX: " + std::to_string(width) + "\nPlayResY: " + std::to_string(height) + "\n\n";
  out +=
      "[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n";
  // Multiplied before dividing, as 5 / 100 alone is 0 in integers. The default canvas of 384 by
  // 288 gives side margins of 19, a font size of 17 and a bottom margin of 11.
  const std::string side = std::to_string(width * kSideMarginPercent / kPercent);
  out += "Style: Default,Arial," + std::to_string(height * kFontPercent / kPercent) +
         ",&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,0,2," + side + "," + side + "," +
         std::to_string(height * kBottomMarginPercent / kPercent) + ",1\n\n";
  out += "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  return out;
}

}  // namespace

std::string ass_document(const std::vector<TextEvent>& events, const TextDocumentInfo& info) {
  std::string out = header(info);
  for (const TextEvent& event : events_to_write(events)) {
    const CueTimes times = cue_times(event, kCentisecondsPerSecond);
    // The fields keep the order of the Format line in header. Text comes last, so a comma in it
    // splits nothing.
    out += "Dialogue: 0," + clock_text(times.start, kCentisecondsPerSecond, kHourDigits, kFractionSeparator) + "," +
           clock_text(times.end, kCentisecondsPerSecond, kHourDigits, kFractionSeparator) + ",Default,,0,0,0,,";
    if (event.placement == Placement::kTop) out += kTopPlacement;
    bool first = true;
    for (const TextLine& line : event.lines) {
      const std::vector<TextSpan> spans = written_spans(line);
      // A skipped line leaves `first` alone, so breaks stand only between written lines: "a", "",
      // "b" gives a\Nb.
      if (spans.empty()) continue;
      if (!first) out += kLineBreak;
      first = false;
      for (const TextSpan& span : spans) {
        // Escaped before it is marked, or the italic codes' own braces would be escaped too.
        out += span.italic ? marked(escaped(span.text), "{\\i1}", "{\\i0}") : escaped(span.text);
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace norvix::text
