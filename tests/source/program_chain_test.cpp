/*
 * Checks the parsing of DVD program chains, playback times and the disc's title table against
 * images built byte by byte in memory. ChainTable's constructor lays out a valid big-endian table;
 * a test may patch single fields before parse() hands the whole buffer to parse_program_chains,
 * then compares the chains or the error. Chain offsets count from the start of the table, offsets
 * inside a chain from the start of that chain. The tests of playback times and titles call their
 * parsers directly on bytes of their own.
 */
#include "source/dvd/program_chain.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "source/dvd/ifo_reader.h"

namespace norvix {
namespace {

// A program chain table at 0x1000 with two chains: chain 1 of two programs over cells
// (sectors 100..199, 2.5 s at 25 fps) and (0..99, 1 s); chain 2 of one cell (200..299,
// 00:01:02 and 3 NTSC frames), each with its own palette.
struct ChainTable {
  // With a base other than zero, a parser that forgot to add it would read the zero bytes in front
  // of the table.
  static constexpr size_t kTable = 0x1000;
  // Directly behind the 8-byte head and two 8-byte entries: 8 + 2 * 8 = 0x18.
  static constexpr size_t kChain1 = 0x18;
  // Chain 1 takes 0xF0 + 2 * 24 + 2 * 4 = 0x128 bytes and ends at 0x140, so the chains do not
  // overlap.
  static constexpr size_t kChain2 = 0x200;
  std::vector<uint8_t> bytes;

  ChainTable() : bytes(kTable + 0x400, 0) {
    put16(kTable, 2);
    put32(kTable + 0x0C, kChain1);
    put32(kTable + 0x14, kChain2);
    // Playing order and sector order differ here: the first cell lies behind the second. In the
    // last time byte the top two bits are the rate flag and the rest BCD frames, so 0x40 | 0x12 is
    // 12 frames at 25 fps.
    chain(kChain1, {{100, 199, {0x00, 0x00, 0x02, 0x40 | 0x12}}, {0, 99, {0, 0, 1, 0x40}}}, {1, 2}, 235);
    chain(kChain2, {{200, 299, {0x00, 0x01, 0x02, 0xC0 | 0x03}}}, {1}, 16);
  }
  struct Cell {
    uint32_t first, last;
    std::array<uint8_t, 4> time;
  };
  // Writes one chain with its program map, cell entries and cell positions back to back. The map
  // has just the four bytes 0xEC to 0xEF, so a fifth program would land in the cell table. Nothing
  // here checks bounds: the buffer must already reach past the last position entry.
  void chain(size_t at, const std::vector<Cell>& cells, const std::vector<uint8_t>& programs, uint8_t luma) {
    const size_t c = kTable + at;
    bytes[c + 2] = static_cast<uint8_t>(programs.size());
    bytes[c + 3] = static_cast<uint8_t>(cells.size());
    for (size_t i = 0; i < 16; ++i) {
      // With both chroma bytes at the neutral 128 the colour is a pure grey: luma 235 gives
      // 0xFFFFFF, luma 16 gives 0x000000.
      bytes[c + 0xA4 + 4 * i + 1] = luma;
      bytes[c + 0xA4 + 4 * i + 2] = 128;
      bytes[c + 0xA4 + 4 * i + 3] = 128;
    }
    put16(c + 0xE6, 0xEC);                                             // program map
    put16(c + 0xE8, 0xF0);                                             // cell playback table
    put16(c + 0xEA, static_cast<uint16_t>(0xF0 + 24 * cells.size()));  // cell positions
    for (size_t p = 0; p < programs.size(); ++p) bytes[c + 0xEC + p] = programs[p];
    for (size_t i = 0; i < cells.size(); ++i) {
      // In each 24-byte entry the time sits at 4, the first sector at 8 and the last sector, which
      // still belongs to the cell, at 20.
      const size_t e = c + 0xF0 + 24 * i;
      std::copy(cells[i].time.begin(), cells[i].time.end(), bytes.begin() + static_cast<long>(e + 4));
      put32(e + 8, cells[i].first);
      put32(e + 20, cells[i].last);
      const size_t pos = c + 0xF0 + 24 * cells.size() + 4 * i;
      put16(pos, 1);
      bytes[pos + 3] = static_cast<uint8_t>(i + 1);
    }
  }
  void put16(size_t at, uint32_t v) {
    bytes[at] = static_cast<uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<uint8_t>(v);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, v >> 16);
    put16(at + 2, v & 0xFFFF);
  }
  Result<std::vector<ProgramChain>> parse() const {
    return parse_program_chains(ByteView(bytes.data(), bytes.size()), kTable);
  }
};

TEST(ProgramChains, TheStreamControlTablesNameEachStreamsPhysicalStreams) {
  // Audio stream 0 available as physical stream 0, stream 1 as physical 2, stream 2 listed but
  // unavailable; subpicture stream 0 shows substreams 0 (4:3), 1 (wide), 2 (letterbox) and 3
  // (pan-scan), stream 31 (the last word, next to the palette) substreams 31, 30, 29, 28.
  ChainTable table;
  const size_t c = ChainTable::kTable + ChainTable::kChain1;
  // The top bit marks a stream as available and the low bits of the high byte give its physical
  // number: 0x8200 is available as 2, while 0x0100 lacks the bit.
  table.put16(c + 0x0C, 0x8000);
  table.put16(c + 0x0E, 0x8200);
  table.put16(c + 0x10, 0x0100);
  table.put32(c + 0x1C, 0x80010203);
  // The first byte joins the available bit with the 4:3 substream: 0x9F is 0x80 | 31.
  table.put32(c + 0x1C + 4 * 31, 0x9F1E1D1C);
  Result<std::vector<ProgramChain>> chains = table.parse();
  ASSERT_TRUE(chains.ok()) << chains.error().message();
  const ProgramChain& chain = (*chains)[0];
  EXPECT_TRUE(chain.audio_control[0].available());
  EXPECT_EQ(chain.audio_control[0].physical(), 0);
  EXPECT_TRUE(chain.audio_control[1].available());
  EXPECT_EQ(chain.audio_control[1].physical(), 2);
  EXPECT_FALSE(chain.audio_control[2].available());
  struct Case {
    size_t stream;
    SubpictureDisplay display;
    int substream;
  } cases[] = {{0, SubpictureDisplay::k4By3, 0},        {0, SubpictureDisplay::kWidescreen, 1},
               {0, SubpictureDisplay::kLetterbox, 2},   {0, SubpictureDisplay::kPanScan, 3},
               {31, SubpictureDisplay::k4By3, 31},      {31, SubpictureDisplay::kWidescreen, 30},
               {31, SubpictureDisplay::kLetterbox, 29}, {31, SubpictureDisplay::kPanScan, 28}};
  for (const Case& k : cases) {
    EXPECT_EQ(chain.subpicture_control[k.stream].substream(k.display), k.substream)
        << "stream " << k.stream << " display " << static_cast<int>(k.display);
  }
  EXPECT_TRUE(chain.subpicture_control[0].available());
  EXPECT_FALSE(chain.subpicture_control[1].available());
  EXPECT_TRUE(chain.subpicture_control[31].available());
  // Chain 2's control words are still zero, so this also shows that the tables are read per chain.
  EXPECT_FALSE((*chains)[1].subpicture_control[0].available());
}

TEST(ProgramChains, EveryChainWithItsCellsTimesAndPalette) {
  // The temporary table is gone after this statement, so the parsed chains must own their data.
  Result<std::vector<ProgramChain>> chains = ChainTable().parse();
  ASSERT_TRUE(chains.ok()) << chains.error().message();
  ASSERT_EQ(chains->size(), 2u);
  const ProgramChain& first = (*chains)[0];
  ASSERT_EQ(first.cells.size(), 2u);
  EXPECT_EQ(first.cells[0].first_sector, 100u);
  EXPECT_EQ(first.cells[0].last_sector, 199u);
  EXPECT_EQ(first.cells[0].playback_ticks, 2 * 90000 + 12 * 3600);  // 2 s and 12 PAL frames
  EXPECT_EQ(first.cells[1].playback_ticks, 90000);
  EXPECT_EQ(first.cells[1].cell_id, 2);
  EXPECT_EQ(first.program_cells, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(first.palette[5], 0xFFFFFFu);  // white
  // Sector 0 belongs to the second cell and 199 ends the first, so the test needs every cell's
  // range, not the span from the first cell's start to the last cell's end.
  EXPECT_TRUE(first.holds_sector(0));
  EXPECT_TRUE(first.holds_sector(199));
  EXPECT_FALSE(first.holds_sector(200));
  const ProgramChain& second = (*chains)[1];
  EXPECT_EQ(second.cells[0].playback_ticks, (62 * 30 + 3) * 3003);  // 1:02 and 3 frames of NTSC timecode
  EXPECT_EQ(second.palette[0], 0x000000u);
  EXPECT_TRUE(second.holds_sector(250));
}

// A playback time counts frames of timecode at the rate its flag names: on NTSC a "second" is
// 30 frames of 3003 ticks. Every field here is 10 or above, where BCD and binary differ.
TEST(ProgramChains, PlaybackTimesCountFramesAtTheirFlagsRate) {
  struct Case {
    const char* what;
    std::array<uint8_t, 4> bcd;
    int64_t ticks;
  };
  // At the 30 flag, 10 s are 300 frames * 3003 = 900900 ticks, not 900000. Without a rate the
  // frame field is ignored: 0x15 adds nothing to the 682 s.
  const Case cases[] = {
      {"30 flag", {0x12, 0x34, 0x56, 0xC0 | 0x29}, ((12 * 3600 + 34 * 60 + 56) * 30 + 29) * int64_t{3003}},
      {"30 flag, 10 s 0 frames", {0x00, 0x00, 0x10, 0xC0}, 900900},
      {"25 flag", {0x10, 0x59, 0x48, 0x40 | 0x24}, ((10 * 3600 + 59 * 60 + 48) * 25 + 24) * int64_t{3600}},
      {"no rate: whole seconds", {0x00, 0x11, 0x22, 0x00 | 0x15}, (11 * 60 + 22) * int64_t{90000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(playback_time_ticks(ByteView(c.bcd.data(), c.bcd.size())), c.ticks);
  }
}

TEST(ProgramChains, HostileTablesAreRefusedWithTheirPlace) {
  struct Case {
    const char* what;
    std::function<void(ChainTable&)> mutate;
    const char* error;
  };
  const size_t c1 = ChainTable::kTable + ChainTable::kChain1;
  // Each change breaks one rule of a valid table. The offset 0xFFFFFFF0 plus 0x1000 would wrap to
  // 0xFF0 in 32 bits and seem to lie inside the file. 255 cells need 6120 bytes, more than the
  // whole table area.
  const Case cases[] = {
      {"a chain count beyond the file", [](ChainTable& t) { t.put16(ChainTable::kTable, 0xFFFF); }, "does not fit"},
      {"a chain offset beyond the file", [](ChainTable& t) { t.put32(ChainTable::kTable + 0x0C, 0xFFFFFFF0); },
       "starts beyond the file"},
      {"a chain ending inside its palette", [](ChainTable& t) { t.put32(ChainTable::kTable + 0x0C, 0x3E0); },
       "ends inside program chain 1"},
      {"a cell table beyond the file", [c1](ChainTable& t) { t.put16(c1 + 0xE8, 0xFFF0); }, "cell playback table"},
      {"a cell table inside the chain's head", [c1](ChainTable& t) { t.put16(c1 + 0xE8, 0x10); },
       "cell playback table"},
      {"255 cells", [c1](ChainTable& t) { t.bytes[c1 + 3] = 255; }, "lies outside the file"},
      {"a program starting at a cell the chain lacks", [c1](ChainTable& t) { t.bytes[c1 + 0xEC + 1] = 3; },
       "starts at cell 3"},
      {"a program starting at cell 0", [c1](ChainTable& t) { t.bytes[c1 + 0xEC] = 0; }, "starts at cell 0"},
      {"a cell ending before it starts", [c1](ChainTable& t) { t.put32(c1 + 0xF0 + 20, 99); }, "ends before it starts"},
      {"the file cut inside the table head", [](ChainTable& t) { t.bytes.resize(ChainTable::kTable + 4); },
       "before the program chain table"},
  };
  for (const Case& c : cases) {
    // A fresh table per case keeps one mutation from causing the next case's error.
    ChainTable table;
    c.mutate(table);
    Result<std::vector<ProgramChain>> chains = table.parse();
    ASSERT_FALSE(chains.ok()) << c.what;
    EXPECT_NE(chains.error().what.find(c.error), std::string::npos) << c.what << ": " << chains.error().what;
    EXPECT_GE(chains.error().offset, 0) << c.what;
  }
}

TEST(DiscTitles, TitleTableOfVideoManager) {
  std::vector<uint8_t> vmg(0x1000, 0);
  const char id[] = "DVDVIDEO-VMG";
  std::copy(id, id + 12, vmg.begin());
  // Low byte of a big-endian sector number; sectors have 2048 bytes, so the table starts at 0x800.
  vmg[0xC7] = 1;  // the title table in sector 1
  vmg[0x801] = 3;
  for (int t = 0; t < 3; ++t) {
    const size_t at = 0x808 + 12 * static_cast<size_t>(t);
    vmg[at + 3] = static_cast<uint8_t>(t + 1);  // chapters
    vmg[at + 6] = 1;                            // title set
    // Runs against the chapter count, so swapped fields would show: the third title has 3 chapters
    // but is title 1 of its set.
    vmg[at + 7] = static_cast<uint8_t>(3 - t);  // title within the set
  }
  Result<std::vector<DiscTitle>> titles = parse_disc_titles(ByteView(vmg.data(), vmg.size()));
  ASSERT_TRUE(titles.ok()) << titles.error().message();
  ASSERT_EQ(titles->size(), 3u);
  EXPECT_EQ((*titles)[2].set_title, 1);
  EXPECT_EQ((*titles)[2].chapters, 3);
  EXPECT_EQ((*titles)[0].title_set, 1);

  // 200 entries need 8 + 200 * 12 = 2408 bytes, but only 2048 remain from 0x800 on.
  vmg[0x801] = 200;  // more titles than the file holds
  EXPECT_FALSE(parse_disc_titles(ByteView(vmg.data(), vmg.size())).ok());
  vmg[0] = 'X';
  EXPECT_FALSE(parse_disc_titles(ByteView(vmg.data(), vmg.size())).ok());
}

}  // namespace
}  // namespace norvix
