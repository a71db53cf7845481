/*
 * Checks how a title's IFO file and the packs of its VOB files become languages, a palette, a
 * substream map, a picture size and a frame rate. The reading tests build bytes in memory, vary or
 * cut them, write them to a temporary folder and read them back through DvdTitleSource or
 * probe_video. A source needs a VOB file from add_file before read_ifo accepts an IFO;
 * read_video_format then takes the picture fields from the VOB. The expected palettes are computed
 * with palette_color_from_ycrcb itself, so the conversion is pinned by the colour table alone.
 */
#include "source/dvd/ifo_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::make_padding_pack;
using testing::make_subpicture_pack;
using testing::make_video_pack;
using testing::Pack;
using testing::SequenceHeader;
using testing::temp_dir;
using testing::write_file;

// Packs to 0xRRGGBB without masking, so callers must pass channels already clamped to 0..255: a
// larger value would spill into its neighbour.
uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); }

// BT.601 with the limited range of DVD video, as players show it: 16..235 luma is black to
// white, each channel rounded to nearest (halves up) and clamped.
TEST(PaletteColor, Bt601LimitedRangeRoundedAndClamped) {
  // The order is Y, Cr, Cb, as in the IFO palette, not the more common Y, Cb, Cr. Swapping two
  // columns would still compile and give wrong colours. The half case works out as 1.164 * (17 -
  // 16) + 1.596 * (194 - 128) = 1.164 + 105.336 = 106.5, so red is 107.
  struct Case {
    uint8_t y, cr, cb;
    uint32_t expected;
  };
  const Case cases[] = {
      {235, 128, 128, rgb(255, 255, 255)},  // white is white, not 236,234,235
      {16, 128, 128, rgb(0, 0, 0)},         // black
      {128, 128, 128, rgb(130, 130, 130)},  // grey: 1.164 * 112 = 130.368
      {81, 90, 240, rgb(15, 63, 255)},      // a saturated blue (blue 301.6 clamped)
      {145, 54, 34, rgb(32, 247, 0)},       // green: red and blue go below 0 and clamp
      {41, 240, 110, rgb(208, 0, 0)},       // red: green below 0
      {210, 146, 16, rgb(255, 255, 0)},     // yellow
      {16, 16, 16, rgb(0, 135, 0)},        {0, 0, 0, rgb(0, 136, 0)},
      {255, 0, 0, rgb(74, 255, 20)},       {17, 194, 128, rgb(107, 0, 1)},  // red exactly 106.5: the half rounds up
  };
  // The message converts the components to int because a uint8_t would be streamed as a character.
  for (const Case& c : cases) {
    EXPECT_EQ(palette_color_from_ycrcb(c.y, c.cr, c.cb), c.expected)
        << int(c.y) << "," << int(c.cr) << "," << int(c.cb);
  }
}

// Codes 0 and 9 to 15 name no rate and fall back to 25, so a caller gets a usable rate for
// whatever the four bits hold.
TEST(FrameRate, EveryCode) {
  const float expected[16] = {
      25, 24000.0f / 1001, 24, 25, 30000.0f / 1001, 30, 50, 60000.0f / 1001, 60, 25, 25, 25, 25, 25, 25, 25};
  for (uint8_t code = 0; code < 16; ++code) EXPECT_EQ(frame_rate_from_code(code), expected[code]) << int(code);
  // The literals pin the floats independently of the division used in the table. The comparison is
  // exact, so a rate computed in another way must still round to the same float.
  EXPECT_EQ(frame_rate_from_code(1), 23.976024627685547f);
  EXPECT_EQ(frame_rate_from_code(4), 29.970029830932617f);
  EXPECT_EQ(frame_rate_from_code(7), 59.940059661865234f);
}

// ---- IFO files

// A minimal title set IFO: two subpicture streams (en, de), the program chain table in
// sector 2 with one chain 0x10 bytes into it, and its palette.
struct IfoFixture {
  // Sector 2 times 2048 bytes a sector is 0x1000. The palette lies 0xA4 bytes into the chain, at
  // 0x1000 + 0x10 + 0xA4 = 0x10B4, and its 64 bytes end the file at 0x10F4. The truncation cases
  // are computed from these constants.
  static constexpr size_t kTable = 0x1000;
  static constexpr size_t kChain = 0x10;
  static constexpr size_t kPalette = kTable + kChain + 0xA4;
  std::vector<uint8_t> bytes;

  // What is not set below stays zero. Tests rely on that: the stream control table has no language
  // marked available, and the attributes past stream 1 read as language code 0.
  IfoFixture() : bytes(kPalette + 64, 0) {
    const char id[] = "DVDVIDEO-VTS";
    // Twelve characters are copied, without the terminating zero of the literal.
    std::copy(id, id + 12, bytes.begin());
    put32(0xCC, 2);      // sector of the program chain table
    // The attributes follow the count at 0x256, six bytes a stream, which puts the language codes
    // at 0x256 + 2 = 0x258 and 0x256 + 6 + 2 = 0x25E.
    put16(0x254, 2);     // subpicture streams
    bytes[0x258] = 'e';  // stream 0 attributes: bytes 2-3 the language code
    bytes[0x259] = 'n';
    bytes[0x25E] = 'd';  // stream 1
    bytes[0x25F] = 'e';
    put16(kTable, 1);                                                  // chains in the table
    // Counted from the start of the table and naming its last byte, hence the - 1: 0x10 + 0xA4 +
    // 64 - 1 = 0xF3.
    put32(kTable + 4, static_cast<uint32_t>(kChain + 0xA4 + 64 - 1));  // end of the table
    put32(kTable + 8, 0x81000000);                                     // category of chain 1: entry chain of title 1
    put32(kTable + 0x0C, kChain);                                      // start of chain 1
    // An entry takes four bytes; the first carries no colour and stays 0, so Y, Cr and Cb sit at
    // offsets 1 to 3.
    for (size_t i = 0; i < 16; ++i) {
      const std::array<uint8_t, 3> yuv = entry(i);
      bytes[kPalette + 4 * i + 1] = yuv[0];
      bytes[kPalette + 4 * i + 2] = yuv[1];
      bytes[kPalette + 4 * i + 3] = yuv[2];
    }
  }
  // Y, Cr, Cb of entry i: distinct for every entry.
  static std::array<uint8_t, 3> entry(size_t i) {
    // For i up to 15 the values stay within a byte: Y reaches 211, Cr 143, and Cb falls to 125. A
    // larger i would soon wrap Y.
    return {static_cast<uint8_t>(16 + 13 * i), static_cast<uint8_t>(128 + i), static_cast<uint8_t>(200 - 5 * i)};
  }
  static uint32_t color(size_t i) {
    std::array<uint8_t, 3> yuv = entry(i);
    return palette_color_from_ycrcb(yuv[0], yuv[1], yuv[2]);
  }
  // Big-endian, as the IFO stores its numbers. There is no bounds check, so a case must write its
  // fields before it shortens `bytes`.
  void put16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<uint8_t>(v);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, static_cast<uint16_t>(v >> 16));
    put16(at + 2, static_cast<uint16_t>(v));
  }
  // Moves the palette to `chain` bytes into a table at `table`.
  void move_chain(size_t table, uint32_t sector, uint32_t chain) {
    // The copy has to come first: the fill below wipes the old palette, and the new place can
    // overlap the old one.
    std::vector<uint8_t> palette(bytes.begin() + kPalette, bytes.begin() + kPalette + 64);
    bytes.resize(std::max(bytes.size(), table + chain + 0xA4 + 64), 0);
    // Wiping the old place makes a reader that ignores the new sector or offset miss the palette
    // instead of finding it by luck. The chain count, the category and the end of the table are
    // not written again.
    std::fill(bytes.begin() + kTable, bytes.begin() + kPalette + 64, 0);
    // The caller must keep `table` equal to `sector` * 2048, as in 3 * 2048 = 0x1800; nothing here
    // checks it.
    put32(0xCC, sector);
    put32(table + 0x0C, chain);
    std::copy(palette.begin(), palette.end(), bytes.begin() + table + chain + 0xA4);
  }
};

// Language codes are the two ASCII letters, first letter in the high byte: 'e' is 0x65 and 'n' is
// 0x6E.
constexpr uint16_t kEn = 0x656E;
constexpr uint16_t kDe = 0x6465;

// A VOB sequence whose first video pack carries a 720x576 25 fps sequence header.
std::string write_video(const std::string& dir) {
  // The padding pack in front means the video format has to be searched for, not taken from the
  // first pack.
  std::vector<Pack> packs = {make_padding_pack(0), make_video_pack(100, 45000, SequenceHeader{})};
  return testing::write_vob_set_at_packs(dir + "/VTS_01_", packs).front();
}

// The argument counts whole entries; an entry cut in the middle is patched by the caller. Missing
// entries are not 0 but the colour of three zero bytes, rgb(0, 136, 0), which tells a palette read
// from a short file from one that was not read.
std::array<uint32_t, 16> fixture_palette(size_t entries_present) {
  std::array<uint32_t, 16> palette{};
  // Bytes the file lacks read as 0: Y, Cr and Cb 0.
  for (size_t i = 0; i < 16; ++i)
    palette[i] = i < entries_present ? IfoFixture::color(i) : palette_color_from_ycrcb(0, 0, 0);
  return palette;
}

// Damage costs the part it touches and no more: a broken table pointer loses the palette but keeps
// the languages, and having no streams leaves the palette whole. Bytes past the end of the file
// read as 0.
TEST(ReadIfo, HostileLayouts) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*mutate)(IfoFixture&);
    std::vector<uint16_t> codes;
    std::array<uint32_t, 16> palette;
  };
  const std::array<uint32_t, 16> full = fixture_palette(16);
  const std::array<uint32_t, 16> none = fixture_palette(0);
  std::array<uint32_t, 16> two_and_a_half = fixture_palette(2);
  // Entry 2 cut after its Y: Cr and Cb read as 0.
  two_and_a_half[2] = palette_color_from_ycrcb(IfoFixture::entry(2)[0], 0, 0);

  // Two cases need their numbers. A file ending at 0x25F still holds the 'd' of the second code,
  // and the lost byte reads as 0, giving 0x6400. Table sector 0x00200002 times 2048 is
  // 0x100001000; cut to 32 bits that is 0x1000, the real table, so an overflowing multiplication
  // would show up as a full palette where none is expected.
  const std::vector<Case> cases = {
      {"valid", [](IfoFixture&) {}, {kEn, kDe}, full},
      {"ends before 0xCC", [](IfoFixture& f) { f.bytes.resize(0xCC); }, {}, none},
      {"ends inside 0xCC", [](IfoFixture& f) { f.bytes.resize(0xCE); }, {}, none},
      {"ends before 0x254", [](IfoFixture& f) { f.bytes.resize(0x254); }, {}, none},
      {"ends inside 0x254", [](IfoFixture& f) { f.bytes.resize(0x255); }, {}, none},
      {"ends inside the second code", [](IfoFixture& f) { f.bytes.resize(0x25F); }, {kEn, 0x6400}, none},
      {"ends before the first code", [](IfoFixture& f) { f.bytes.resize(0x258); }, {0, 0}, none},
      {"ends before the chain table", [](IfoFixture& f) { f.bytes.resize(IfoFixture::kTable); }, {kEn, kDe}, none},
      {"ends inside the chain offset",
       [](IfoFixture& f) { f.bytes.resize(IfoFixture::kTable + 0x0E); },
       {kEn, kDe},
       none},
      {"ends before the palette", [](IfoFixture& f) { f.bytes.resize(IfoFixture::kPalette); }, {kEn, kDe}, none},
      {"ends inside the palette",
       [](IfoFixture& f) { f.bytes.resize(IfoFixture::kPalette + 2 * 4 + 2); },
       {kEn, kDe},
       two_and_a_half},
      {"no streams", [](IfoFixture& f) { f.put16(0x254, 0); }, {}, full},
      {"32 streams, the limit", [](IfoFixture& f) { f.put16(0x254, 32); },
       [] {
         // Streams 2 to 31 fall on zero bytes of the fixture, which reach well beyond 0x256 + 32 *
         // 6 = 0x316, so their codes are 0 rather than missing.
         std::vector<uint16_t> c(32, 0);
         c[0] = kEn;
         c[1] = kDe;
         return c;
       }(),
       full},
      {"33 streams are cut to 32", [](IfoFixture& f) { f.put16(0x254, 33); },
       [] {
         std::vector<uint16_t> c(32, 0);
         c[0] = kEn;
         c[1] = kDe;
         return c;
       }(),
       full},
      {"65535 streams are cut to 32", [](IfoFixture& f) { f.put16(0x254, 0xFFFF); },
       [] {
         // Read as a signed 16-bit number the count would be -1 and give no streams; the 32 codes
         // show it is taken as unsigned and then capped.
         std::vector<uint16_t> c(32, 0);
         c[0] = kEn;
         c[1] = kDe;
         return c;
       }(),
       full},
      {"table pointer 0: the usual place", [](IfoFixture& f) { f.put32(0xCC, 0); }, {kEn, kDe}, full},
      {"table pointer past the end", [](IfoFixture& f) { f.put32(0xCC, 3); }, {kEn, kDe}, none},
      {"table pointer overflowing 32 bits when multiplied (0x1000 if wrapped)",
       [](IfoFixture& f) { f.put32(0xCC, 0x00200002); },
       {kEn, kDe},
       none},
      {"table pointer 0xFFFFFFFF", [](IfoFixture& f) { f.put32(0xCC, 0xFFFFFFFF); }, {kEn, kDe}, none},
      {"chain offset past the end",
       [](IfoFixture& f) { f.put32(IfoFixture::kTable + 0x0C, 0x7FFFFFFF); },
       {kEn, kDe},
       none},
      {"chain offset 0xFFFFFFFF",
       [](IfoFixture& f) { f.put32(IfoFixture::kTable + 0x0C, 0xFFFFFFFF); },
       {kEn, kDe},
       none},
      {"table in sector 3", [](IfoFixture& f) { f.move_chain(0x1800, 3, 0x10); }, {kEn, kDe}, full},
      {"chain 0x120 bytes into the table (beyond its low byte)",
       [](IfoFixture& f) { f.move_chain(0x1000, 2, 0x120); },
       {kEn, kDe},
       full},
  };

  // One VOB serves all the cases, while the IFO is written anew under the same name for each of
  // them.
  const std::string dir = temp_dir();
  const std::string vob = write_video(dir);
  for (const Case& c : cases) {
    IfoFixture ifo;
    c.mutate(ifo);
    const std::string path = dir + "/VTS_01_0.IFO";
    write_file(path, ifo.bytes);
    DvdTitleSource source(0, nullptr);
    ASSERT_TRUE(source.add_file(vob));
    // Five leftover codes, more than most cases expect, so that a reader which appends or
    // overwrites in place without resizing fails the comparison.
    source.language_codes = {1, 2, 3, 4, 5};
    (void)source.read_ifo(path);  // a damaged IFO gives what it holds; its fault is tested below
    // The picture fields come from the VOB, so they must be right even after an IFO cut down to
    // its first bytes.
    ASSERT_TRUE(source.read_video_format().ok()) << c.what;
    EXPECT_EQ(source.language_codes, c.codes) << c.what;
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(source.palette[i], c.palette[i]) << c.what << ", entry " << i;
    EXPECT_EQ(source.video_width, 720) << c.what;
  }
}

TEST(ReadIfo, StreamMapOfTheFirstProgramChain) {
  // The subpicture stream control table: one word per language, byte 0 bit 7 = available,
  // then the substreams for 4:3, widescreen, letterbox and pan-scan pictures.
  constexpr size_t kControl = IfoFixture::kTable + IfoFixture::kChain + 0x1C;
  // The picture's shape decides which byte of a control word applies. The shape sits in bits 3..2,
  // so 0x0C and 0x0D both mean 16:9, while 0x04 is the value 1 and counts as 4:3.
  constexpr size_t kVideoAttributes = 0x200;
  struct Case {
    const char* what;
    std::vector<uint8_t> words;  // 4 bytes a language
    uint8_t video_attributes;    // bits 3..2: 0 = 4:3, 3 = 16:9
    std::vector<uint8_t> substreams;
  };
  // On 16:9, bytes FF E3 give 0xE3 & 0x1F = 3: byte 0 contributes its available bit and byte 1 the
  // number. In the last case the second word starts with 0x00, so its 0x09 is ignored and language
  // 1 stays on substream 1.
  const Case cases[] = {
      {"no table: language k is substream k", {}, 0x00, {0, 1}},
      {"no table on 16:9", {}, 0x0C, {0, 1}},
      {"4:3 takes the first number", {0x82, 0, 0, 0, 0x85, 0, 0, 0}, 0x00, {2, 5}},
      {"16:9 takes the widescreen number", {0x80, 0x00, 0x01, 0, 0x82, 0x02, 0x03, 0}, 0x0C, {0, 2}},
      {"dvdauthor's widescreen and letterbox pairs", {0x80, 0x00, 0x01, 0, 0x80, 0x02, 0x03, 0}, 0x0D, {0, 2}},
      {"aspect 1 is no 16:9", {0x80, 0x00, 0x01, 0, 0x82, 0x02, 0x03, 0}, 0x04, {0, 2}},
      {"only the low five bits count", {0xFF, 0xE3, 0, 0, 0x9F, 0x24, 0, 0}, 0x0C, {3, 4}},
      {"a language the table leaves out keeps its own number", {0x83, 0x07, 0, 0, 0x00, 0x09, 0, 0}, 0x0C, {7, 1}},
  };
  const std::string dir = temp_dir();
  const std::string vob = write_video(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IfoFixture ifo;
    // With no words nothing is copied, and the zero bytes of the fixture stand for a table that
    // marks no language available.
    std::copy(c.words.begin(), c.words.end(), ifo.bytes.begin() + kControl);
    ifo.bytes[kVideoAttributes] = c.video_attributes;
    write_file(dir + "/VTS_01_0.IFO", ifo.bytes);
    DvdTitleSource source(0, nullptr);
    ASSERT_TRUE(source.add_file(vob));
    ASSERT_TRUE(source.read_ifo(dir + "/VTS_01_0.IFO").ok());
    EXPECT_EQ(source.language_substreams, c.substreams);
    // Checks the map in both directions. This works because no case gives two languages the same
    // substream; with a shared one the way back could name just one of them.
    for (size_t k = 0; k < c.substreams.size(); ++k) {
      EXPECT_EQ(source.substream_of_language(static_cast<int>(k)), c.substreams[k]);
      EXPECT_EQ(source.language_of_substream(c.substreams[k]), static_cast<int>(k));
    }
  }
}

// Complements the hostile layouts, which ignore the status: here the returned error must name the
// file, the place and the structure that is at fault.
TEST(ReadIfo, CheckedReadingNamesWhatIsWrong) {
  struct Case {
    const char* what;
    void (*mutate)(IfoFixture&);
    // Where the damaged structure begins, not where the file ends: a palette cut after 10 bytes is
    // reported at the start of the palette. The -1 of the sound cases is not compared.
    int64_t offset;
    const char* error;  // empty: no error
  };
  const Case cases[] = {
      {"valid", [](IfoFixture&) {}, -1, ""},
      {"cut at 0xCE", [](IfoFixture& f) { f.bytes.resize(0xCE); }, 0x254, "ends before the subpicture stream count"},
      {"zeroed", [](IfoFixture& f) { std::fill(f.bytes.begin(), f.bytes.end(), 0); }, 0, "not a title set IFO"},
      {"40 streams", [](IfoFixture& f) { f.put16(0x254, 40); }, 0x254, "subpicture stream count 40 is above 32"},
      {"cut inside the attributes", [](IfoFixture& f) { f.bytes.resize(0x25A); }, 0x256,
       "subpicture stream attributes"},
      {"cut inside the palette", [](IfoFixture& f) { f.bytes.resize(IfoFixture::kPalette + 10); },
       static_cast<int64_t>(IfoFixture::kPalette), "the first program chain's palette"},
      {"no streams is no damage", [](IfoFixture& f) { f.put16(0x254, 0); }, -1, ""},
  };
  const std::string dir = temp_dir();
  const std::string vob = write_video(dir);
  const std::string path = dir + "/VTS_01_0.IFO";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IfoFixture ifo;
    c.mutate(ifo);
    write_file(path, ifo.bytes);
    DvdTitleSource source(0, nullptr);
    ASSERT_TRUE(source.add_file(vob));
    const Status status = source.read_ifo(path);
    if (*c.error == '\0') {
      EXPECT_TRUE(status.ok()) << status.error().message();
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().file, path);
    EXPECT_EQ(status.error().offset, c.offset);
    // Matches a fragment, so the wording around it may change without breaking the test.
    EXPECT_NE(status.error().what.find(c.error), std::string::npos) << status.error().what;
  }
  // The source gets its VOB file first; without one read_ifo would fail for that reason and the
  // missing IFO would go untested.
  DvdTitleSource source(0, nullptr);
  ASSERT_TRUE(source.add_file(vob));
  const Status missing = source.read_ifo(dir + "/missing.IFO");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), dir + "/missing.IFO: cannot open the IFO file: No such file or directory");
}

TEST(ReadIfo, FailsWithoutFilesOrIfo) {
  const std::string dir = temp_dir();
  IfoFixture ifo;
  write_file(dir + "/VTS_01_0.IFO", ifo.bytes);

  // The IFO on disk is complete, so the failure can come from nothing but the lack of VOB files.
  // Codes set earlier must survive it.
  DvdTitleSource empty(0, nullptr);
  empty.language_codes = {kDe};
  EXPECT_FALSE(empty.read_ifo(dir + "/VTS_01_0.IFO").ok());  // no VOB files: nothing read
  EXPECT_EQ(empty.language_codes, std::vector<uint16_t>{kDe});
  EXPECT_EQ(empty.palette[0], 0u);

  DvdTitleSource source(0, nullptr);
  ASSERT_TRUE(source.add_file(write_video(dir)));
  source.language_codes = {kDe};
  EXPECT_FALSE(source.read_ifo(dir + "/missing.IFO").ok());
  EXPECT_EQ(source.language_codes, std::vector<uint16_t>{kDe});
  EXPECT_EQ(source.video_width, 0);
}

// ---- the video probe

struct ProbeCase {
  // Where `found` is false the expected fields are 0, what a fresh VideoFormat must still hold
  // after a failed probe.
  const char* what;
  std::vector<Pack> packs;
  bool found;
  int32_t width, height;
  float rate;
};

Pack without_start_code(Pack pack) {
  // Byte 3 ends the pack start code 00 00 01 BA. The rest of the pack stays intact, so a probe
  // that skipped this check would report the NTSC size inside it.
  pack[3] = 0xBB;
  return pack;
}

// A video pack with a PTS whose payload starts with something else than a sequence header.
Pack video_without_sequence_header(uint64_t scr, uint64_t pts) {
  testing::PesPacket pes;
  pes.stream_id = testing::kVideoStreamId;
  pes.pts = pts;
  pes.extra_header.assign(8, 0xFF);
  // The bytes after the start code equal the size and rate bytes of a 720x576, 25 fps sequence
  // header. Only the B8 in place of B3 sets them apart, so a probe that did not look at the start
  // code would answer 576 lines instead of the 480 of the next pack.
  pes.payload = {0x00, 0x00, 0x01, 0xB8, 0x2D, 0x02, 0x40, 0x33};  // a GOP header
  return testing::make_pack(testing::PackOptions{scr}, pes);
}

TEST(ProbeVideo, FindsTheSequenceHeaderAtThePayload) {
  // The fields are width, height, aspect code and frame rate code. 720 is 0x2D0 and 576 is 0x240,
  // twelve bits each, which with codes 3 and 3 make the bytes 2D 02 40 33.
  const SequenceHeader pal{720, 576, 3, 3};
  const SequenceHeader ntsc{720, 480, 2, 4};
  // L is the length of the PES header data. The payload starts at 14 + 9 + L: byte 36 for L = 13,
  // so the sizes follow the four-byte start code at 40, and byte 63 for L = 40. 4095 is the
  // largest size twelve bits can hold. Cases with a decoy pack put a different height in it, so
  // the result shows which pack was used.
  const std::vector<ProbeCase> cases = {
      // 2D 02 40 33 at bytes 40-43 when L = 13
      {"L 13", {make_video_pack(10, 3600, pal, 13)}, true, 720, 576, 25.0f},
      {"L 14 as dvdauthor writes it", {make_video_pack(10, 3600, pal, 14)}, true, 720, 576, 25.0f},
      {"L 5", {make_video_pack(10, 3600, ntsc, 5)}, true, 720, 480, 30000.0f / 1001},
      {"L 40, beyond the first 48 bytes", {make_video_pack(10, 3600, pal, 40)}, true, 720, 576, 25.0f},
      {"no PTS: passed over though it holds a sequence header",
       {make_video_pack(10, std::nullopt, ntsc, 0), make_video_pack(20, 3600, pal, 13)},
       true,
       720,
       576,
       25.0f},
      {"PTS but no sequence header at the payload",
       {video_without_sequence_header(10, 3600), make_video_pack(20, 3600, ntsc, 13)},
       true,
       720,
       480,
       30000.0f / 1001},
      {"subpicture and padding packs first",
       {make_padding_pack(1), make_subpicture_pack(2, 0x20, 900, {1, 2, 3}), make_video_pack(3, 3600, pal, 13)},
       true,
       720,
       576,
       25.0f},
      {"no pack start code",
       {without_start_code(make_video_pack(10, 3600, ntsc, 13)), make_video_pack(20, 3600, pal, 13)},
       true,
       720,
       576,
       25.0f},
      {"frame rate code 0 gives 25",
       {make_video_pack(10, 3600, SequenceHeader{352, 288, 2, 0}, 13)},
       true,
       352,
       288,
       25.0f},
      {"largest sizes", {make_video_pack(10, 3600, SequenceHeader{4095, 4095, 15, 15}, 13)}, true, 4095, 4095, 25.0f},
      {"no video at all", {make_padding_pack(1), make_subpicture_pack(2, 0x20, 900, {1})}, false, 0, 0, 0},
  };
  const std::string dir = temp_dir();
  for (const ProbeCase& c : cases) {
    std::vector<Pack> packs = c.packs;
    const std::string vob = testing::write_vob_set_at_packs(dir + "/P_", packs).front();
    MultiFileStream stream;
    ASSERT_TRUE(stream.add_file(vob));
    VideoFormat format;
    EXPECT_EQ(probe_video(stream, &format), c.found) << c.what;
    EXPECT_EQ(format.width, c.width) << c.what;
    EXPECT_EQ(format.height, c.height) << c.what;
    EXPECT_EQ(format.frame_rate, c.rate) << c.what;
  }
}

// A picture's coding extension as an encoder writes it: start code, extension id 8 with its
// f_codes, then the flags byte with repeat_first_field (bit 1) and progressive_frame (bit 7 of
// the byte after).
std::vector<uint8_t> picture_coding_extension(bool progressive, bool repeat_first_field) {
  // The low half of F3 holds a picture structure of 3, a whole frame. Only the last two bytes
  // depend on the arguments.
  return {0x00,
          0x00,
          0x01,
          0xB5,
          0x8F,
          0xFF,
          0xF3,
          static_cast<uint8_t>(0x80 | (repeat_first_field ? 0x02 : 0x00)),  // top_field_first, repeat_first_field
          static_cast<uint8_t>(progressive ? 0x80 : 0x00)};
}

// A group of pictures in video packs: the first with a PTS and the sequence header, one
// picture (start code and coding extension) a packet.
std::vector<Pack> pictures_in_packs(const SequenceHeader& header, const std::vector<std::pair<bool, bool>>& pictures) {
  std::vector<Pack> packs;
  for (size_t i = 0; i < pictures.size(); ++i) {
    testing::PesPacket pes;
    pes.stream_id = testing::kVideoStreamId;
    // Only the first packet has a PTS and a sequence header; a probe that counts pictures must go
    // on into packets that have neither.
    if (i == 0) {
      pes.pts = 3600;
      pes.payload = testing::sequence_header_bytes(header);
    }
    // The same picture header each time, so the pictures differ in nothing but the flags of their
    // extensions.
    const std::vector<uint8_t> picture = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
    pes.payload.insert(pes.payload.end(), picture.begin(), picture.end());
    const std::vector<uint8_t> extension = picture_coding_extension(pictures[i].first, pictures[i].second);
    pes.payload.insert(pes.payload.end(), extension.begin(), extension.end());
    packs.push_back(testing::make_pack(testing::PackOptions{10 + i}, pes));
  }
  return packs;
}

TEST(ProbeVideo, SoftPulldownFilmIsDecodedAtTheFilmsRate) {
  // (progressive, repeat_first_field) per picture, in coded order.
  const auto pattern = [](std::vector<std::pair<bool, bool>> four, size_t times) {
    // The argument need not hold four pictures: one repeated 24 times or two repeated 3 times work
    // the same way.
    std::vector<std::pair<bool, bool>> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), four.begin(), four.end());
    return out;
  };
  const std::pair<bool, bool> film_repeat{true, true}, film{true, false}, video{false, false};
  const SequenceHeader ntsc{720, 480, 2, 4};
  const SequenceHeader pal{720, 576, 2, 3};
  struct Case {
    const char* what;
    SequenceHeader header;
    std::vector<std::pair<bool, bool>> pictures;
    float rate;
  };
  // A frame that repeats a field lasts three fields and a plain one two, so four film frames fill
  // 3 + 2 + 3 + 2 = 10 fields, or five video frames. Hence 30000/1001 * 4/5 = 24000/1001. Twelve
  // pictures are enough to recognise the pattern and six are not; the exact threshold between them
  // is not pinned here.
  const std::vector<Case> cases = {
      {"2:3 pulldown at 29.97: the film's 23.976", ntsc, pattern({film_repeat, film, film_repeat, film}, 6),
       24000.0f / 1001},
      {"the pattern starting on a plain frame", ntsc, pattern({film, film_repeat, film, film_repeat}, 3),
       24000.0f / 1001},
      {"progressive frames repeating no field: 29.97", ntsc, pattern({film, film, film, film}, 6), 30000.0f / 1001},
      {"every frame repeating a field: no 2:3 pattern", ntsc, pattern({film_repeat}, 24), 30000.0f / 1001},
      {"interlaced frames: 29.97", ntsc, pattern({video}, 24), 30000.0f / 1001},
      {"a 2:3 group with one interlaced picture: 29.97", ntsc,
       [&] {
         // Picture 5 is a plain film frame of the second group. One interlaced picture among 24 is
         // enough to keep the video rate.
         auto p = pattern({film_repeat, film, film_repeat, film}, 6);
         p[5] = video;
         return p;
       }(),
       30000.0f / 1001},
      {"too few pictures to tell: 29.97", ntsc, pattern({film_repeat, film}, 3), 30000.0f / 1001},
      {"PAL keeps its 25", pal, pattern({film_repeat, film, film_repeat, film}, 6), 25.0f},
  };
  const std::string dir = temp_dir();
  for (const Case& c : cases) {
    std::vector<Pack> packs = pictures_in_packs(c.header, c.pictures);
    const std::string vob = testing::write_vob_set_at_packs(dir + "/F_", packs).front();
    MultiFileStream stream;
    ASSERT_TRUE(stream.add_file(vob));
    VideoFormat format;
    ASSERT_TRUE(probe_video(stream, &format)) << c.what;
    EXPECT_EQ(format.frame_rate, c.rate) << c.what;
  }
}

TEST(ProbeVideo, SequenceHeaderCutOffByTheEndOfTheStream) {
  // The last block ends inside the size fields: not a match, and nothing read beyond it.
  const std::string dir = temp_dir();
  Pack pack = make_video_pack(10, 3600, SequenceHeader{}, 13);
  // With L = 13 the start code fills bytes 36 to 39, so 42 bytes leave two of the bytes that hold
  // sizes and rate. The start code matches, but the header must still be rejected.
  pack.resize(42);
  write_file(dir + "/cut.vob", pack);
  MultiFileStream stream;
  ASSERT_TRUE(stream.add_file(dir + "/cut.vob"));
  VideoFormat format;
  EXPECT_FALSE(probe_video(stream, &format));
}

TEST(ReadIfo, NoVideoKeepsTheFrameFieldsButTakesTheIfo) {
  const std::string dir = temp_dir();
  IfoFixture ifo;
  write_file(dir + "/VTS_01_0.IFO", ifo.bytes);
  const std::string vob = testing::write_vob_set_at_packs(dir + "/A_", {make_padding_pack(0)}).front();
  DvdTitleSource source(0, nullptr);
  ASSERT_TRUE(source.add_file(vob));
  // Values no real title would have, so any write to them by the failed video read is noticed.
  source.video_width = 11;
  source.video_height = 12;
  source.frame_rate = 13;
  // The IFO is read in full even though the VOB has no video: read_ifo needs a file to have been
  // added, not a picture in it.
  EXPECT_TRUE(source.read_ifo(dir + "/VTS_01_0.IFO").ok());
  const Status video = source.read_video_format();
  ASSERT_FALSE(video.ok());
  // The error points at the VOB, where the video was looked for, not at the IFO.
  EXPECT_EQ(video.error().file, vob);
  EXPECT_EQ(source.language_codes, (std::vector<uint16_t>{kEn, kDe}));
  EXPECT_EQ(source.palette[5], IfoFixture::color(5));
  EXPECT_EQ(source.video_width, 11);
  EXPECT_EQ(source.video_height, 12);
  EXPECT_EQ(source.frame_rate, 13.0f);
}

}  // namespace
}  // namespace norvix
