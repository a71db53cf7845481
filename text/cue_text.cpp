/*
 * Turns recognised events into the pieces a text format writes. events_to_write chooses and sorts
 * the events and settles their ends; cue_times then converts their ticks and clock_text prints the
 * result. written_spans passes each span through clean_text, and the same function decides whether
 * an event has visible text at all. marked and with_markup_broken serve the writers afterwards,
 * once the text is clean. The functions share no state and leave their input as it was.
 */
#include "text/cue_text.h"

#include <algorithm>
#include <cstring>

namespace norvix::text {
namespace {

constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 60 * kSecondsPerMinute;
constexpr int kClockDigits = 2;  // of minutes and seconds

// `ticks` in units of `units_per_second`, rounded up; ticks before 0 are 0.
int64_t units_up(int64_t ticks, int64_t units_per_second) {
  if (ticks <= 0) return 0;
  const int64_t scaled = std::min(ticks, kMaxTimelineTicks) * units_per_second;  // cannot overflow
  // Adding one less than the divisor rounds up. At 90000 ticks a second and 100 units, 900 ticks
  // give exactly 1 and 901 give 2.
  return (scaled + kTicksPerSecond - 1) / kTicksPerSecond;
}

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr unsigned char kFirstControl = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char32_t kFirstC1 = 0x80;
constexpr char32_t kLastC1 = 0x9F;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point that starts at `text[*at]`, moving `*at` past it; kReplacement (past one byte)
// for a byte that starts no valid sequence.
char32_t next_code_point(const std::string& text, size_t* at) {
  // Plain char may be signed: without the cast a byte such as 0xC3 would be negative and pass for
  // ASCII below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(*at);
  size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;  // the smallest code point of that length: below it the form is overlong
  if (lead < 0x80) {
    ++*at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    ++*at;
    return kReplacement;
  }
  if (text.size() - *at < length) {
    ++*at;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    // Only the lead byte is given up, so what follows is read afresh: C3 41 becomes U+FFFD and
    // then "A".
    if ((byte(*at + k) & 0xC0) != 0x80) {
      ++*at;
      return kReplacement;
    }
    c = (c << 6) | (byte(*at + k) & 0x3F);
  }
  // The bytes C0 80 decode to 0, below the least 0x80 for two bytes, and are refused; each of the
  // two then becomes its own U+FFFD.
  if (c < least || c > kMaxCodePoint || (c >= kFirstSurrogate && c <= kLastSurrogate)) {
    ++*at;
    return kReplacement;
  }
  *at += length;
  return c;
}

// `value` (>= 0) in decimal, with zeros before it up to `digits` digits.
std::string padded(int64_t value, int digits) {
  std::string text = std::to_string(value);
  if (text.size() < static_cast<size_t>(digits)) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  return text;
}

bool has_visible_text(const TextEvent& event) {
  return std::any_of(event.lines.begin(), event.lines.end(),
                     [](const TextLine& line) { return !written_spans(line).empty(); });
}

}  // namespace

CueTimes cue_times(const TextEvent& event, int64_t units_per_second) {
  CueTimes times;
  times.start = units_up(event.start_ticks, units_per_second);
  // Also covers an end that is before the start in the event itself: the cue then has no length.
  times.end = std::max(times.start, units_up(event.end_ticks, units_per_second));
  return times;
}

std::string clock_text(int64_t units, int64_t units_per_second, int hour_digits, char separator) {
  const int64_t seconds = units / units_per_second;
  int fraction_digits = 0;
  // One digit for each power of ten in the clock: 2 for 100, 3 for 1000. So 372305 of 100 is 3723
  // seconds and a fraction padded to "05".
  for (int64_t scale = 1; scale < units_per_second; scale *= 10) ++fraction_digits;
  return padded(seconds / kSecondsPerHour, hour_digits) + ":" +
         padded(seconds % kSecondsPerHour / kSecondsPerMinute, kClockDigits) + ":" +
         padded(seconds % kSecondsPerMinute, kClockDigits) + separator +
         padded(units % units_per_second, fraction_digits);
}

std::vector<TextEvent> events_to_write(const std::vector<TextEvent>& events) {
  std::vector<TextEvent> written;
  for (const TextEvent& event : events) {
    if (event.start_ticks <= kMaxTimelineTicks && has_visible_text(event)) written.push_back(event);
  }
  // Sorted before the ends are filled in, as the loop below takes the next element for the next
  // event in time.
  std::stable_sort(written.begin(), written.end(),
                   [](const TextEvent& a, const TextEvent& b) { return a.start_ticks < b.start_ticks; });
  for (size_t n = 0; n < written.size(); ++n) {
    TextEvent& event = written[n];
    if (event.end_ticks >= 0) continue;
    // A next event at the same tick does not count, since ending there would leave this one no
    // duration; it gets kUnendedTicks instead.
    const bool replaced = n + 1 < written.size() && written[n + 1].start_ticks > event.start_ticks;
    event.end_ticks = replaced ? written[n + 1].start_ticks : event.start_ticks + kUnendedTicks;
  }
  return written;
}

std::vector<TextSpan> written_spans(const TextLine& line) {
  std::vector<TextSpan> spans;
  for (const TextSpan& span : line.spans) {
    std::string text = clean_text(span.text);
    if (text.empty()) continue;
    // Empty spans are already gone here, so two italic spans with only an empty one between them
    // still join under one pair of marks.
    if (!spans.empty() && spans.back().italic == span.italic) {
      spans.back().text += text;
    } else {
      spans.push_back(TextSpan{std::move(text), span.italic});
    }
  }
  // Spaces at the line's ends say nothing and would stand outside a style's marks.
  while (!spans.empty()) {
    std::string& front = spans.front().text;
    // For a span of spaces alone the search gives npos, which erases it all; the span is then
    // removed and the next one trimmed in turn.
    front.erase(0, front.find_first_not_of(' '));
    if (!front.empty()) break;
    spans.erase(spans.begin());
  }
  while (!spans.empty()) {
    std::string& back = spans.back().text;
    const size_t last = back.find_last_not_of(' ');
    back.erase(last == std::string::npos ? 0 : last + 1);
    if (!back.empty()) break;
    spans.pop_back();
  }
  return spans;
}

std::string marked(const std::string& text, const std::string& open, const std::string& close) {
  const size_t first = text.find_first_not_of(' ');
  // Text without anything but spaces gets no marks, so no empty pair is written.
  if (first == std::string::npos) return text;
  const size_t last = text.find_last_not_of(' ');
  return text.substr(0, first) + open + text.substr(first, last + 1 - first) + close + text.substr(last + 1);
}

std::string clean_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // No step in the loop header: next_code_point moves `at` by at least one byte, which is what
  // ends the loop.
  for (size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, &at);
    // Tested before the control characters, which include these three and would be dropped,
    // running two words together.
    if (c == '\n' || c == '\r' || c == '\t') {
      out += ' ';
    } else if (c < kFirstControl || c == kDelete || (c >= kFirstC1 && c <= kLastC1)) {
      continue;
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

std::string with_markup_broken(const std::string& text, const char* openers) {
  static constexpr char kWordJoiner[] = "\u2060";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // strchr also finds the string's closing zero, so a zero byte is ruled out first. Going byte
    // by byte suits ASCII openers, as no byte of a longer UTF-8 sequence equals one.
    if (c != '\0' && std::strchr(openers, c) != nullptr) out += kWordJoiner;
  }
  return out;
}

}  // namespace norvix::text
