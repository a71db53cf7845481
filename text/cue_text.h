#pragma once
// What the SRT, WebVTT and ASS writers share: the times of an event in a format's precision,
// the events worth writing in the order they are written, and the text of a span made safe
// to stand in a line of any of them.

#include <cstdint>
#include <string>
#include <vector>

#include "source/common/ticks.h"
#include "text/text_event.h"

namespace norvix::text {

// An event's times in whole units of a format's clock (1000 a second for SRT and WebVTT, 100
// for ASS). Each time is rounded up to the next unit: the first moment a player counting in
// that unit shows what the 90 kHz time shows, the same rounding the picture exports use. A
// time before 0 is 0, an end is never before its start, and an end beyond the timeline is its
// last tick's. The event's end must be known (see events_to_write).
struct CueTimes {
  int64_t start = 0;
  int64_t end = 0;
};
CueTimes cue_times(const TextEvent& event, int64_t units_per_second);

// "H:MM:SS" of `units` (>= 0) of `units_per_second`, hours with at least `hour_digits` digits
// and as many more as they need, then `separator` and the fraction in the clock's digits:
// 3723004 of 1000 with 2 and ',' is "01:02:03,004".
std::string clock_text(int64_t units, int64_t units_per_second, int hour_digits, char separator);

// The events to write, in time order (a stable sort: those that start together keep their
// order): those with visible text that start within the timeline. An event that nothing ends
// (end_ticks -1) ends where the next one starts, as a player replaces it, or, the last,
// kUnendedTicks after its start: every text format needs an end.
std::vector<TextEvent> events_to_write(const std::vector<TextEvent>& events);
constexpr int64_t kUnendedTicks = 5 * kTicksPerSecond;

// A line as the formats write it: its spans with their text cleaned (see clean_text), spans
// without text dropped and neighbours of one style joined, spaces at the line's ends trimmed.
// Empty when nothing visible is left, and such a line is not written: an empty line ends an
// SRT or WebVTT cue.
std::vector<TextSpan> written_spans(const TextLine& line);

// `text` between `open` and `close` (a style's marks), with its spaces at either end outside
// them: "<i>word</i> next", never "<i>word </i>next".
std::string marked(const std::string& text, const std::string& open, const std::string& close);

// `text` as valid UTF-8 on one line: every byte that starts no valid sequence (and every
// overlong or surrogate form) becomes U+FFFD, a line break or tab a space, other control
// characters are dropped.
std::string clean_text(const std::string& text);

// `text` with a word joiner (U+2060, which shows nothing) after each of the characters of
// `openers`: what readers of a format take as the start of markup ("<i>", "{\an8}", "\N")
// is then plain text that looks as recognised.
std::string with_markup_broken(const std::string& text, const char* openers);

}  // namespace norvix::text
