// The VobSub index text: every key as the tools write it, the tolerance of writers' spellings,
// and one line naming each fault.
#include "source/vobsub/vobsub_index.h"

#include <gtest/gtest.h>

#include <string>

namespace norvix {
namespace {

// Feeds VobSub index text from memory to parse_vobsub_index and checks the settings, the streams
// with their timed units, or the one error message that comes back. The tests run from a complete
// index through line endings, loose spelling and delays to damaged lines, where the message has to
// name the line at fault. Each test builds its own text, so they share nothing but this helper and
// the sample kExtracted and can run in any order. The last test turns to is_vobsub_index, which
// judges a file by its first bytes without parsing it.
Result<VobSubIndex> parse(const std::string& text) {
  // The length goes along with the pointer, so a NUL inside the text reaches the parser instead of
  // ending it. The NUL byte test depends on this.
  return parse_vobsub_index(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// What mkvextract writes (its comments shortened), one stream of three units.
const char kExtracted[] =
    "# VobSub index file, v7 (do not modify this line!)\n"
    "#\n"
    "# Settings\n"
    "\n"
    "# Original frame size\n"
    "size: 720x576\n"
    "org: 0, 0\n"
    "scale: 100%, 100%\n"
    "alpha: 100%\n"
    "smooth: OFF\n"
    "fadein/out: 50, 50\n"
    "align: OFF at LEFT TOP\n"
    "time offset: 0\n"
    "forced subs: OFF\n"
    "palette: bebebe, 171717, 5f5f5f, e7e7e7, 828282, 828282, 828282, 828282, 828282, 828282, 828282, 828282, bebebe, "
    "000000, f6f6f6, 828282\n"
    "custom colors: OFF, tridx: 0000, colors: 000000, 000000, 000000, 000000\n"
    "langidx: 0\n"
    "\n"
    "id: de, index: 0\n"
    "timestamp: 00:00:00:540, filepos: 000000000\n"
    "timestamp: 00:00:02:440, filepos: 000002000\n"
    "timestamp: 00:00:04:240, filepos: 000004800\n";

TEST(VobSubIndex, ReadsWhatTheToolsWrite) {
  Result<VobSubIndex> index = parse(kExtracted);
  // ASSERT ends the test here on a failed parse, before the lines below reach into a value that
  // would not be there.
  ASSERT_TRUE(index.ok()) << index.error().message();
  EXPECT_TRUE(index->has_size);
  EXPECT_EQ(index->width, 720);
  EXPECT_EQ(index->height, 576);
  // Scale, fade, align, smooth and alpha come back as the text after the key, inner spaces and
  // commas included, not as numbers.
  EXPECT_EQ(index->scale, "100%, 100%");
  EXPECT_EQ(index->fade_in_out, "50, 50");
  EXPECT_EQ(index->align, "OFF at LEFT TOP");
  EXPECT_EQ(index->smooth, "OFF");
  EXPECT_EQ(index->alpha, "100%");
  EXPECT_FALSE(index->forced_only);
  EXPECT_FALSE(index->custom_colors);
  ASSERT_TRUE(index->has_palette);
  EXPECT_EQ(index->palette[0], 0xBEBEBEu);
  // Entry 14 is f6f6f6, the fifteenth colour. It stands in the second of the two adjacent
  // literals, which join into a single palette line.
  EXPECT_EQ(index->palette[14], 0xF6F6F6u);
  ASSERT_EQ(index->streams.size(), 1u);
  const VobSubStream& stream = index->streams[0];
  EXPECT_EQ(stream.language, "de");
  // The code packs the two letters into 16 bits, first letter high: 'd' is 0x64 and 'e' is 0x65,
  // which gives 0x6465.
  EXPECT_EQ(stream.language_code, 0x6465);
  EXPECT_EQ(stream.index, 0);
  ASSERT_EQ(stream.units.size(), 3u);
  EXPECT_EQ(stream.units[0].start_ms(), 540);
  EXPECT_EQ(stream.units[1].start_ms(), 2440);
  // File positions are hexadecimal although they carry no prefix: 000002000 is 0x2000, or 8192
  // bytes.
  EXPECT_EQ(stream.units[1].filepos, 0x2000);
  EXPECT_EQ(stream.units[2].filepos, 0x4800);
  EXPECT_EQ(stream.units[2].line, 22);
}

TEST(VobSubIndex, CrLfLfAndCrReadAlike) {
  Result<VobSubIndex> a = parse(kExtracted);
  ASSERT_TRUE(a.ok());
  for (const char* ending : {"\r\n", "\r"}) {
    // For "\r" the second character is the literal's closing NUL, for "\r\n" it is the LF, so
    // reading ending[1] is within bounds for both.
    SCOPED_TRACE(ending[1] == '\0' ? "CR" : "CRLF");
    std::string text;
    // Every LF becomes the ending under test and the other characters stay, so the two parses can
    // differ by their line ends alone.
    for (char c : std::string(kExtracted)) text += c == '\n' ? std::string(ending) : std::string(1, c);
    Result<VobSubIndex> b = parse(text);
    ASSERT_TRUE(b.ok()) << b.error().message();
    EXPECT_EQ(b->align, a->align);
    EXPECT_EQ(b->palette, a->palette);
    ASSERT_EQ(b->streams.size(), 1u);
    ASSERT_EQ(b->streams[0].units.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(b->streams[0].units[i].start_ms(), a->streams[0].units[i].start_ms());
      EXPECT_EQ(b->streams[0].units[i].filepos, a->streams[0].units[i].filepos);
      // Lines are counted alike: CR LF is one line end, not two.
      EXPECT_EQ(b->streams[0].units[i].line, a->streams[0].units[i].line);
    }
  }
  // An empty line between CR-ended lines counts, as an LF-ended one does.
  Result<VobSubIndex> counted = parse("id: en, index: 0\r\rtimestamp: 00:00:01:0x0, filepos: 0\r");
  ASSERT_FALSE(counted.ok());
  EXPECT_EQ(counted.error().message(), "line 3: time stamp '00:00:01:0x0' cannot be read");
  // A byte order mark before the first line, and a last line without an end.
  Result<VobSubIndex> marked = parse(
      "\xEF\xBB\xBF"
      "size: 640x480\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0");
  ASSERT_TRUE(marked.ok()) << marked.error().message();
  // The width is read although the mark stands directly before "size", so the mark is not taken as
  // part of the first key.
  EXPECT_EQ(marked->width, 640);
  ASSERT_EQ(marked->streams[0].units.size(), 1u);
}

TEST(VobSubIndex, KeysAsOtherWritersSpellThem) {
  Result<VobSubIndex> index = parse(
      "SIZE : 720X480\r\n"
      "Org: -10 ,  20\n"
      "Time Offset: -250\n"
      "FORCED SUBS: on\n"
      "Custom Colors: ON, TrIdx: 1000, Colors: FF0000, 00ff00, 0000FF, ffffff\n"
      "LangIdx: 1\n"
      "some writer's own key: 17\n"
      "a bare line\n"
      "id: EN, Index: 3   # trailing comment\n"
      "TimeStamp:00:00:01:500,FilePos:800\n"
      "alt: English\n");
  // The unknown key and the bare line without a colon are passed over without an error. The fault
  // table below shows where this tolerance stops.
  ASSERT_TRUE(index.ok()) << index.error().message();
  EXPECT_EQ(index->width, 720);
  EXPECT_EQ(index->height, 480);
  EXPECT_EQ(index->origin_x, -10);
  EXPECT_EQ(index->origin_y, 20);
  EXPECT_EQ(index->time_offset_ms, -250);
  EXPECT_TRUE(index->forced_only);
  EXPECT_TRUE(index->custom_colors);
  // Each tridx digit is a flag for the colour at the same place: 1000 marks the first of the four
  // and leaves the others unmarked.
  EXPECT_EQ(index->transparent, (std::array<bool, 4>{true, false, false, false}));
  EXPECT_EQ(index->colors, (std::array<uint32_t, 4>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
  EXPECT_EQ(index->default_substream, 1);
  ASSERT_EQ(index->streams.size(), 1u);
  // "EN" gives the same code as "en" would, 0x65 and 0x6E, so the case of the letters is dropped
  // before they are packed.
  EXPECT_EQ(index->streams[0].language_code, 0x656E);
  EXPECT_EQ(index->streams[0].index, 3);
  ASSERT_EQ(index->streams[0].units.size(), 1u);
  EXPECT_EQ(index->streams[0].units[0].start_ms(), 1500);
  EXPECT_EQ(index->streams[0].units[0].filepos, 0x800);
  EXPECT_FALSE(index->has_palette);
}

TEST(VobSubIndex, DelaysAddUpPerStreamAndTimesMayBeNegative) {
  Result<VobSubIndex> index = parse(
      "delay: 00:00:09:000\n"  // before any stream: shifts nothing
      "id: en, index: 0\n"
      "timestamp: 00:00:01:000, filepos: 0\n"
      "delay: 00:00:02:000\n"
      "timestamp: 00:00:01:500, filepos: 800\n"
      "delay: -00:00:05:000\n"
      "timestamp: 00:00:02:000, filepos: 1000\n"
      "timestamp: -00:00:00:100, filepos: 1800\n"
      "delay: +01:00:00:000\n"
      "timestamp: 00:00:00:000, filepos: 2000\n"
      "id: --, index: 1\n"
      "timestamp: 00:00:01:000, filepos: 2800\n"
      "time offset: 00:00:01:250\n");
  ASSERT_TRUE(index.ok()) << index.error().message();
  ASSERT_EQ(index->streams.size(), 2u);
  std::vector<int64_t> starts;
  for (const VobSubUnitStamp& unit : index->streams[0].units) starts.push_back(unit.start_ms());
  // Delays add up and shift the stamps below them. After +2000 the stamp 1500 becomes 3500. With
  // -5000 the sum is -3000, so 2000 becomes -1000 and -100 becomes -3100. One hour more makes the
  // sum 3597000, which is the start of the stamp at 0.
  EXPECT_EQ(starts, (std::vector<int64_t>{1000, 3500, -1000, -3100, 3600000 - 3000}));
  // Each stream starts without delay.
  EXPECT_EQ(index->streams[1].units[0].start_ms(), 1000);
  // The language "--" names none, and its code is 0.
  EXPECT_EQ(index->streams[1].language_code, 0);
  // The offset may be written as a time, as here, or as plain milliseconds, as in the -250 above.
  // It is stored apart from the units: the stream just checked still starts at 1000, so whoever
  // uses start_ms() has to add the offset.
  EXPECT_EQ(index->time_offset_ms, 1250);
}

TEST(VobSubIndex, FaultsNameTheirLine) {
  // Range faults come from sums as well as from single values. One delay of 500 hours is
  // 1800000000 ms and passes, while two make 3600000000 and are refused on the second delay's
  // line. In the same way, a delay and a stamp of 400 hours each are refused at the stamp.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"id: en, index: 0\n\ntimestamp: 00:0x:01:000, filepos: 0\n", "line 3: time stamp '00:0x:01:000' cannot be read"},
      {"id: en, index: 0\ntimestamp: 00:00:01, filepos: 0\n", "line 2: time stamp '00:00:01' cannot be read"},
      {"id: en, index: 0\ntimestamp: 00:00:01:000:5, filepos: 0\n",
       "line 2: time stamp '00:00:01:000:5' cannot be read"},
      {"id: en, index: 0\ntimestamp: 9999999:00:00:000, filepos: 0\n",
       "line 2: time stamp '9999999:00:00:000' cannot be read"},
      {"id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 12g4\n", "line 2: file position '12g4' cannot be read"},
      {"id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 1234567890123456\n",
       "line 2: file position '1234567890123456' cannot be read"},
      {"id: en, index: 0\ntimestamp: 00:00:01:000\n", "line 2: time stamp without a file position"},
      {"timestamp: 00:00:01:000, filepos: 0\n", "line 1: time stamp before any 'id:' line"},
      {"id: en, index: 0\ndelay: 00:00:x1:000\n", "line 2: delay '00:00:x1:000' cannot be read"},
      {"id: en, index: 0\ndelay: 500:00:00:000\ndelay: 500:00:00:000\n", "line 3: delays add up beyond range"},
      {"id: en, index: 0\ndelay: 400:00:00:000\ntimestamp: 400:00:00:000, filepos: 0\n",
       "line 3: time stamp '400:00:00:000' with the delays before it is out of range"},
      {"size: 720*576\n", "line 1: frame size '720*576' cannot be read"},
      {"size: 0x576\n", "line 1: frame size '0x576' cannot be read"},
      {"size: 9000x576\n", "line 1: frame size '9000x576' is beyond 4095x4095"},
      {"org: 10\n", "line 1: origin '10' cannot be read"},
      {"time offset: soon\n", "line 1: time offset 'soon' cannot be read"},
      {"forced subs: maybe\n", "line 1: forced subs 'maybe' is neither ON nor OFF"},
      {"palette: 000000, 111111\n", "line 1: palette has 2 colours, not 16"},
      {"palette: 000000, 111111, 222222, 333333, 444444, 555555, 666666, 777777, 888888, 999999, aaaaaa, bbbbbb, "
       "cccccc, dddddd, eeeeee, fffffg\n",
       "line 1: palette colour 'fffffg' cannot be read"},
      {"custom colors: YES, tridx: 0000, colors: 0, 0, 0, 0\n", "line 1: custom colors 'YES' is neither ON nor OFF"},
      {"custom colors: ON, tridx: 0200, colors: 0, 0, 0, 0\n", "line 1: tridx '0200' cannot be read"},
      {"custom colors: ON, tridx: 1000, colors: 0, 0, 0\n", "line 1: colors has 3 colours, not 4"},
      {"custom colors: ON, tridx: 1000\n", "line 1: custom colors ON without 'colors:'"},
      {"langidx: -1\n", "line 1: langidx '-1' cannot be read"},
      {"id: en, index: 32\n", "line 1: stream index '32' cannot be read (0 to 31)"},
      {"id: en, index: 2\nid: de, index: 2\n", "line 2: stream index 2 was given before, on line 1"},
      // Damage that would otherwise pass for a line of an unknown key, and lose its unit.
      {"id: en, index: 0\ntime\x01stamp: 00:00:01:000, filepos: 0\n",
       "line 2: byte 5 is a control character (0x01), not text"},
      {"id: en, index: 0\ntimestamp 00:00:01:000, filepos: 800\n",
       "line 2: 'timestamp 00:00:01:000, filepos: 800' has no key before its first colon"},
      {"id: en, index: 0\nstamp, filepos: 800\n", "line 2: 'stamp, filepos: 800' has no key before its first colon"},
  };
  for (const auto& c : cases) {
    Result<VobSubIndex> index = parse(c.text);
    ASSERT_FALSE(index.ok()) << c.text;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a prefix test: the message may go on after the expected text.
    EXPECT_EQ(index.error().message().rfind(c.message, 0), 0u) << index.error().message();
    EXPECT_EQ(index.error().message().find('\n'), std::string::npos);
  }
}

// The text of a literal with the NUL bytes inside it.
template <size_t kSize>
std::string with_nul(const char (&text)[kSize]) {
  // kSize includes the NUL that closes the literal, hence the minus one. The explicit length keeps
  // the inner NULs, where building from the pointer alone would stop at the first.
  return std::string(text, kSize - 1);
}

// NUL bytes where a time stamp line should be, as a disk or a transfer leaves them: each is
// refused with its line, wherever in the line it stands; in a comment it does no harm.
TEST(VobSubIndex, NulBytesInALineAreRefusedWithTheLine) {
  const std::string head = "id: en, index: 0\ntimestamp: 00:00:00:500, filepos: 0\n";
  // Positions count from 1 within the line: "time" fills bytes 1 to 4, so the NUL after it is byte
  // 5. For the line of sixteen NULs the first one is reported.
  const struct {
    std::string line;
    size_t byte;
  } cases[] = {
      {with_nul("\0timestamp: 00:00:01:000, filepos: 800"), 1},
      {with_nul("time\0stamp: 00:00:01:000, filepos: 800"), 5},
      {with_nul("timestamp: 00:00:01:000\0, filepos: 800"), 24},
      {with_nul("timestamp: 00:00:01:000, filepos: 800\0"), 38},
      {std::string(16, '\0'), 1},
  };
  for (const auto& c : cases) {
    // A good time stamp follows the damaged line, yet the whole index is refused rather than
    // returned with a unit missing.
    Result<VobSubIndex> index = parse(head + c.line + "\ntimestamp: 00:00:02:000, filepos: 1000\n");
    ASSERT_FALSE(index.ok()) << c.byte;
    EXPECT_EQ(index.error().message(),
              "line 3: byte " + std::to_string(c.byte) + " is a control character (0x00), not text");
  }
  Result<VobSubIndex> commented = parse(head + with_nul("# a comment \0 with a NUL\n"));
  ASSERT_TRUE(commented.ok()) << commented.error().message();
  // The one unit comes from head, so the comment with the NUL neither failed the parse nor cost a
  // unit.
  EXPECT_EQ(commented->streams[0].units.size(), 1u);
}

TEST(VobSubIndex, TheFirstLineTellsAVobSubIndexFromATitleIndex) {
  auto probe = [](const std::string& head) {
    return is_vobsub_index(ByteView(reinterpret_cast<const uint8_t*>(head.data()), head.size()));
  };
  EXPECT_TRUE(probe("# VobSub index file, v7 (do not modify this line!)\r\n"));
  EXPECT_TRUE(probe("\xEF\xBB\xBF# VobSub index file, v7"));
  // Neither letter case nor the version after "file" matters, but the opening words must be
  // complete: "# VobSub" alone is refused.
  EXPECT_TRUE(probe("# vobsub INDEX file"));
  EXPECT_FALSE(probe("# VobSub"));
  EXPECT_FALSE(probe(""));
  // A title's own index starts with its frame rate: 25.0 as a little-endian float.
  EXPECT_FALSE(probe(std::string("\x00\x00\xC8\x41\xD0\x02\x00\x00", 8)));
}

}  // namespace
}  // namespace norvix
