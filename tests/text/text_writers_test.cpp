// The SRT, WebVTT and ASS writers: times in each format's precision, italics, placement, line
// breaks and escapes, checked as text and read back by ffmpeg, mkvmerge and mpv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "source/common/ticks.h"
#include "tests/support/temp_dir.h"
#include "text/cue_text.h"
#include "text/text_writer.h"

namespace norvix::text {
namespace {

// Builds subtitle events in memory and compares what the writers make of them with exact text. The
// first tests take the steps singly: ticks to a format's time units, units to clock text, and raw
// bytes to valid UTF-8. The next ones run whole documents through write_text_document, with one
// shared set of events for SRT, WebVTT and ASS, then the escapes and the end of the timeline. The
// last test writes the files to disk and has an external script read them back.
constexpr int64_t kMs = kTicksPerMs;
constexpr int64_t kHourTicks = 3600 * kTicksPerSecond;

TextLine line(std::vector<TextSpan> spans) { return TextLine{std::move(spans)}; }
TextSpan upright(const char* text) { return TextSpan{text, false}; }
TextSpan italic(const char* text) { return TextSpan{text, true}; }

TextEvent event(int64_t start, int64_t end, std::vector<TextLine> lines, Placement placement = Placement::kBottom) {
  TextEvent e;
  e.start_ticks = start;
  e.end_ticks = end;
  e.lines = std::move(lines);
  e.placement = placement;
  return e;
}

// The events part of a document: what follows its header.
std::string after(const std::string& document, const std::string& marker) {
  // A missing marker gives an empty string, so the comparison that follows fails instead of
  // reading from a wrong position.
  const size_t at = document.find(marker);
  return at == std::string::npos ? std::string() : document.substr(at + marker.size());
}

TEST(CueTimes, RoundUpToTheFormatsUnitAndKeepTheEndAtOrAfterTheStart) {
  struct Case {
    const char* what;
    int64_t start_ticks, end_ticks, units_per_second;
    int64_t start, end;
  };
  // A millisecond is 90 ticks and a hundredth of a second 900, so 899 ticks round up to 1
  // hundredth and 901 to 2. Start and end are each rounded up, then limited: an end of 4500 ticks
  // is 50 ms, but with a start of 9000 ticks, or 100 ms, it becomes 100.
  const Case cases[] = {
      {"whole milliseconds stay", 1500 * kMs, 3000 * kMs, 1000, 1500, 3000},
      {"a tick past a millisecond is the next one", 1500 * kMs + 1, 3000 * kMs + 89, 1000, 1501, 3001},
      {"hundredths round up too", 899, 901, 100, 1, 2},
      {"a whole hundredth stays", 900, 1800, 100, 1, 2},
      {"a start before 0 is 0", -900, 450, 1000, 0, 5},
      {"a unit wholly before 0 is at 0", -9000, -900, 1000, 0, 0},
      {"an end before the start is the start", 9000, 4500, 1000, 100, 100},
      {"an end that rounds onto the start", 90001, 90002, 100, 101, 101},
      {"an end beyond the timeline is its last tick", kMaxTimelineTicks - 1, kMaxTimelineTicks + kTicksPerSecond, 1000,
       kMaxTimelineMs, kMaxTimelineMs},
  };
  for (const Case& c : cases) {
    const CueTimes times = cue_times(event(c.start_ticks, c.end_ticks, {}), c.units_per_second);
    EXPECT_EQ(times.start, c.start) << c.what;
    EXPECT_EQ(times.end, c.end) << c.what;
  }
}

TEST(ClockText, WritesEachFieldInItsDigitsAndHoursAsFarAsTheyGo) {
  struct Case {
    int64_t units, units_per_second;
    int hour_digits;
    char separator;
    const char* text;
  };
  // The hour digits are a minimum, so 360000000 ms gives 100 hours uncut. The fraction is as wide
  // as the unit needs, three digits for 1000 per second and two for 100. As an example, 3723004 ms
  // is 3600000 + 2 * 60000 + 3 * 1000 + 4, hence 01:02:03,004.
  const Case cases[] = {
      {0, 1000, 2, ',', "00:00:00,000"},
      {3723004, 1000, 2, ',', "01:02:03,004"},
      {36000000, 1000, 2, '.', "10:00:00.000"},
      {359999999, 1000, 2, ',', "99:59:59,999"},
      {360000000, 1000, 2, ',', "100:00:00,000"},
      {kMaxTimelineMs, 1000, 2, '.', "596:31:23.647"},
      {0, 100, 1, '.', "0:00:00.00"},
      {99, 100, 1, '.', "0:00:00.99"},
      {3600000, 100, 1, '.', "10:00:00.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(clock_text(c.units, c.units_per_second, c.hour_digits, c.separator), c.text);
}

TEST(CleanText, KeepsValidUtf8AndReplacesWhatIsNot) {
  struct Case {
    // A std::string and not a char pointer, so that an input can hold a zero byte; that case
    // passes its length of 6 explicitly.
    std::string in, out;
  };
  // Bytes that form no valid character are replaced one by one, so a three-byte surrogate gives
  // three replacement characters. A line feed, carriage return or tab becomes one space each,
  // without merging, while other control characters vanish. Some literals are split because a hex
  // escape would otherwise swallow the letter after it, such as the b after \xFF.
  const Case cases[] = {
      {"Über café ♪ 𝄞", "Über café ♪ 𝄞"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},                                             // no lead byte
      {"\xC3", "\uFFFD"},                                // cut at the end
      {"\xC3(", "\uFFFD("},                              // a lead byte without its continuation
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong "/"
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"one\ntwo\r\tthree", "one two  three"},
      {std::string("a\0b\x1B"
                   "c\x7F",
                   6),
       "abc"},
      {"\xC2\x85"
       "x",
       "x"},  // a C1 control
  };
  for (const Case& c : cases) EXPECT_EQ(clean_text(c.in), c.out) << c.in;
}

// One set of events for every format: out of order, a top one, italics of a word and of a whole
// line, a line of only spaces, an event without visible text, an event nothing ends.
std::vector<TextEvent> sample_events() {
  // The event at 4000 ms comes first to show that the writers sort by start. An end of -1 leaves
  // the event open: the one at 7000 ms then lasts until the next starts at 9000 ms, and the last
  // one gets 5 seconds. The 45 extra ticks are half a millisecond, which tells the rounding of the
  // formats apart.
  return {
      event(4000 * kMs, 6000 * kMs + 1, {line({italic("Whole line")}), line({upright("- Two "), italic("words")})},
            Placement::kTop),
      event(1000 * kMs + 45, 2500 * kMs,
            {line({upright("Hello "), upright("there")}), line({upright("   ")}),
             line({upright("  second"), italic(" word "), upright("end  ")})}),
      event(2600 * kMs, 2700 * kMs, {line({upright(" "), italic("")})}),
      event(7000 * kMs, -1, {line({upright("♪ Nothing ends me ♪")})}),
      event(9000 * kMs, -1, {line({upright("The last")})}),
  };
}

TEST(SrtDocument, NumbersTimedCuesWithItalicsPlacementAndLines) {
  // The event at 2600 ms has no visible text and takes no number, so the numbers run from 1 to 4.
  // The line of spaces disappears, outer spaces are trimmed, and the spaces around "word" move
  // outside its italics tags.
  EXPECT_EQ(write_text_document(TextFormat::kSrt, sample_events(), {}),
            "1\n00:00:01,001 --> 00:00:02,500\nHello there\nsecond <i>word</i> end\n\n"
            "2\n00:00:04,000 --> 00:00:06,001\n{\\an8}<i>Whole line</i>\n- Two <i>words</i>\n\n"
            "3\n00:00:07,000 --> 00:00:09,000\n♪ Nothing ends me ♪\n\n"
            "4\n00:00:09,000 --> 00:00:14,000\nThe last\n\n");
  EXPECT_EQ(write_text_document(TextFormat::kSrt, {}, {}), "");
}

TEST(WebVttDocument, HasItsHeaderAndPlacesTopCuesOnTheFirstLine) {
  // Placement is a setting on the timing line here, not a tag in the text as in SRT.
  EXPECT_EQ(write_text_document(TextFormat::kWebVtt, sample_events(), {}),
            "WEBVTT\n\n"
            "00:00:01.001 --> 00:00:02.500\nHello there\nsecond <i>word</i> end\n\n"
            "00:00:04.000 --> 00:00:06.001 line:0\n<i>Whole line</i>\n- Two <i>words</i>\n\n"
            "00:00:07.000 --> 00:00:09.000\n♪ Nothing ends me ♪\n\n"
            "00:00:09.000 --> 00:00:14.000\nThe last\n\n");
}

TEST(AssDocument, SizesTheScriptToTheVideoAndWritesOneDialoguePerEvent) {
  // The title contains a line break, which would split the header line if it were written as it
  // is; a space is expected in its place.
  const std::string document =
      write_text_document(TextFormat::kAss, sample_events(), TextDocumentInfo{720, 576, "Film\n(de)"});
  EXPECT_EQ(document.rfind("[Script Info]\nTitle: Film (de)\nScriptType: v4.00+\n", 0), 0u) << document;
  EXPECT_NE(document.find("\nPlayResX: 720\nPlayResY: 576\n"), std::string::npos) << document;
  // Times are in hundredths, rounded up from the ticks: 1000 ms and 45 ticks are 90045 ticks, just
  // over 100 hundredths, so the start is 1.01 where SRT has 1.001.
  EXPECT_EQ(after(document, "Effect, Text\n"),
            "Dialogue: 0,0:00:01.01,0:00:02.50,Default,,0,0,0,,Hello there\\Nsecond {\\i1}word{\\i0} end\n"
            "Dialogue: 0,0:00:04.00,0:00:06.01,Default,,0,0,0,,{\\an8}{\\i1}Whole line{\\i0}\\N- Two "
            "{\\i1}words{\\i0}\n"
            "Dialogue: 0,0:00:07.00,0:00:09.00,Default,,0,0,0,,♪ Nothing ends me ♪\n"
            "Dialogue: 0,0:00:09.00,0:00:14.00,Default,,0,0,0,,The last\n");
  // Without a known video, the format's own canvas.
  const std::string unsized = write_text_document(TextFormat::kAss, {}, {});
  EXPECT_NE(unsized.find("\nPlayResX: 384\nPlayResY: 288\n"), std::string::npos) << unsized;
  EXPECT_EQ(unsized.find("Title:"), std::string::npos);
}

TEST(TextDocuments, EscapeWhatEachFormatsReadersTakeForMarkup) {
  // The word joiner is invisible and takes no width, so it can break up a sequence that a reader
  // would take for markup without changing what the viewer sees.
  const std::string wj = "\u2060";
  struct Case {
    const char* text;
    std::string srt, webvtt, ass;
  };
  // Each format gets only the escapes it needs. WebVTT has entities for &, < and >, SRT gets a
  // joiner after the < of a tag, and ASS puts a backslash before braces. The path matters because
  // \N is a line break in ASS.
  const Case cases[] = {
      {"Tom & Jerry", "Tom & Jerry", "Tom &amp; Jerry", "Tom & Jerry"},
      {"a <b> c", "a <" + wj + "b> c", "a &lt;b&gt; c", "a <b> c"},
      {"x --> y", "x --> y", "x --&gt; y", "x --> y"},
      {"{\\an8}", "{" + wj + "\\" + wj + "an8}", "{\\" + wj + "an8}", "\\{\\" + wj + "an8\\}"},
      {"C:\\New", "C:\\" + wj + "New", "C:\\" + wj + "New", "C:\\" + wj + "New"},
  };
  for (const Case& c : cases) {
    const std::vector<TextEvent> events = {event(0, kTicksPerSecond, {line({upright(c.text)})})};
    EXPECT_EQ(after(write_text_document(TextFormat::kSrt, events, {}), "00:00:01,000\n"), c.srt + "\n\n") << c.text;
    EXPECT_EQ(after(write_text_document(TextFormat::kWebVtt, events, {}), "00:00:01.000\n"), c.webvtt + "\n\n")
        << c.text;
    EXPECT_EQ(after(write_text_document(TextFormat::kAss, events, {}), ",Default,,0,0,0,,"), c.ass + "\n") << c.text;
  }
}

TEST(TextDocuments, LeaveOutEventsBeyondTheTimeline) {
  // An event that starts one tick past the timeline is dropped, while one on the last tick stays.
  // The dropped one uses up no number, so the survivor is cue 1.
  const std::vector<TextEvent> events = {event(kMaxTimelineTicks + 1, kMaxTimelineTicks + 2, {line({upright("x")})}),
                                         event(kMaxTimelineTicks, kMaxTimelineTicks, {line({upright("last")})})};
  EXPECT_EQ(write_text_document(TextFormat::kSrt, events, {}), "1\n596:31:23,647 --> 596:31:23,647\nlast\n\n");
}

#ifndef _WIN32
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Quotes, backslashes and line feeds are the characters escaped; other control characters
    // would pass through raw and make the JSON invalid, so the texts given to this must not
    // contain them.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// What players are given: every format read back by ffmpeg (its times, italics, lines and
// placement), muxed by mkvmerge and loaded by mpv, none with a warning, with hours of two and
// three digits, letters of three languages and the characters each format escapes.
TEST(TextDocuments, AreReadBackByTheToolsUsersHave) {
  struct Written {
    int64_t start, end;
    std::vector<TextLine> lines;
    Placement placement;
    const char* expected;  // as ffmpeg's conversion to SRT reads it back
  };
  const Written written[] = {
      {1500 * kMs + 1,
       3000 * kMs,
       {line({upright("Hello "), italic("world")}), line({upright("- Yes & {no} <no>")})},
       Placement::kBottom,
       "Hello <i>world</i>\n- Yes & {no} <no>"},
      {12 * kHourTicks,
       12 * kHourTicks + 2 * kTicksPerSecond + 450,
       {line({italic("Über café, garçon ♪")})},
       Placement::kTop,
       "<i>Über café, garçon ♪</i>"},
      {150 * kHourTicks + 7,
       150 * kHourTicks + 1800 * kMs,
       {line({upright("Straße")}), line({upright("Noël")})},
       Placement::kBottom,
       "Straße\nNoël"},
  };
  std::vector<TextEvent> events;
  std::string expected = "{\"events\": [";
  for (const Written& w : written) {
    events.push_back(event(w.start, w.end, w.lines, w.placement));
    // The current event is already in the list, so a size above 1 means that another came before
    // it and a comma is due. The script receives the exact ticks, not the times as rounded by each
    // format.
    expected += std::string(events.size() > 1 ? ", " : "") + "{\"start_ticks\": " + std::to_string(w.start) +
                ", \"end_ticks\": " + std::to_string(w.end) + ", \"text\": " + json_string(w.expected) +
                ", \"top\": " + (w.placement == Placement::kTop ? "true" : "false") + "}";
  }
  expected += "]}";
  const std::string dir = testing::temp_dir();
  std::ofstream(dir + "/expected.json") << expected;
  std::string files;
  for (const auto& [format, name] :
       {std::pair{TextFormat::kSrt, "/out.srt"}, std::pair{TextFormat::kWebVtt, "/out.vtt"},
        std::pair{TextFormat::kAss, "/out.ass"}}) {
    std::ofstream(dir + name, std::ios::binary) << write_text_document(format, events, TextDocumentInfo{720, 576, "x"});
    files += " " + dir + name;
  }
  const std::string log = dir + "/check.log";
  // The exit status is 0 only when the script succeeds. Its output and errors go to the log, which
  // is read back below so that a failure shows what the tools said.
  const int status = std::system(("/usr/bin/python3 " NORVIX_SOURCE_DIR "/tests/text/check_text_files.py " + dir +
                                  "/expected.json" + files + " >" + log + " 2>&1")
                                     .c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(status, 0) << text.str();
}
#endif

}  // namespace
}  // namespace norvix::text
