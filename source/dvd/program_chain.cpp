#include "source/dvd/program_chain.h"

#include <string>

#include "source/dvd/ifo_reader.h"

namespace norvix {
namespace {
// Program chain table: chain count, reserved, end address, then per chain its category and
// its start offset from the table.
constexpr size_t kTableHeadSize = 8;
constexpr size_t kTableEntrySize = 8;
constexpr size_t kChainStartInEntry = 4;
// Program chain: program and cell counts, playback time, palette, and the offsets (from the
// chain) of its program map, cell playback table and cell position table.
constexpr size_t kProgramCountInChain = 0x02;
constexpr size_t kCellCountInChain = 0x03;
constexpr size_t kPlaybackTimeInChain = 0x04;
// Stream control: 8 audio words of 16 bits, then 32 subpicture words of 32 bits; the top bit
// of each says the stream is available in the chain.
constexpr size_t kAudioControlInChain = 0x0C;
constexpr size_t kAudioControlCount = 8;
constexpr size_t kAudioControlSize = 2;
constexpr size_t kSubpictureControlInChain = 0x1C;
constexpr size_t kSubpictureControlCount = 32;
constexpr size_t kSubpictureControlSize = 4;
static_assert(kAudioControlCount == kChainAudioStreams && kSubpictureControlCount == kChainSubpictureStreams,
              "a chain's control tables hold a word per stream of the title set");
constexpr size_t kPaletteInChain = 0xA4;
constexpr size_t kPaletteEntrySize = 4;  // reserved, Y, Cr, Cb
constexpr size_t kProgramMapOffsetInChain = 0xE6;
constexpr size_t kCellPlaybackOffsetInChain = 0xE8;
constexpr size_t kCellPositionOffsetInChain = 0xEA;
constexpr size_t kChainHeadSize = 0xEC;
// A chain of commands only may end with its palette.
constexpr size_t kPaletteEnd = kPaletteInChain + kChainPaletteSize * kPaletteEntrySize;
static_assert(kSubpictureControlInChain + kChainSubpictureStreams * kSubpictureControlSize <= kPaletteEnd,
              "the stream control table lies inside the bytes every chain is checked to hold");
// Cell playback entry: category, playback time, first VOBU start, first ILVU end, last VOBU
// start, last sector.
constexpr size_t kCellPlaybackSize = 24;
constexpr size_t kPlaybackTimeInCell = 4;
constexpr size_t kFirstSectorInCell = 8;
constexpr size_t kLastSectorInCell = 20;
// Cell position entry: VOB id, reserved, cell id.
constexpr size_t kCellPositionSize = 4;
constexpr size_t kCellIdInPosition = 3;
// Part-of-title table: title count, reserved, end address, per title the offset of its list
// of parts (chain number, program number; 1-based).
constexpr size_t kPartTableHeadSize = 8;
constexpr size_t kPartOffsetSize = 4;
constexpr size_t kPartSize = 4;
// VIDEO_TS.IFO: its identifier, the sector of the title table; the table's head and 12-byte
// entries (type, angles, chapters, parental mask, title set, title within the set, sector).
constexpr char kManagerIdentifier[] = "DVDVIDEO-VMG";
constexpr size_t kIdentifierSize = sizeof kManagerIdentifier - 1;
constexpr size_t kTitleTableSectorOffset = 0xC4;
constexpr size_t kSectorSize = 2048;
constexpr size_t kTitleTableHeadSize = 8;
constexpr size_t kTitleEntrySize = 12;
constexpr size_t kChaptersInEntry = 2;
constexpr size_t kTitleSetInEntry = 6;
constexpr size_t kSetTitleInEntry = 7;
// Frame rate bits of a BCD time's frame byte.
constexpr uint8_t kRateShift = 6;
constexpr uint8_t kFrameDigitsMask = 0x3F;
constexpr uint8_t kRate25 = 1;
constexpr uint8_t kRate30 = 3;
// A playback time is timecode: it counts frames, 25 or (on NTSC) a nominal 30 to the second,
// so an NTSC "second" is 30 frames of 1001/30000 s, 90,090 ticks.
constexpr int64_t kPalFramesPerSecond = 25;
constexpr int64_t kNtscFramesPerSecond = 30;
constexpr int64_t kPalFrameTicks = kTicksPerSecond / kPalFramesPerSecond;
constexpr int64_t kNtscFrameTicks = 3003;

int bcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

std::string hex(uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

Result<ProgramChain> parse_chain(ByteView ifo, size_t chain_offset, size_t index) {
  const std::string name = "program chain " + std::to_string(index + 1);
  if (!ifo.contains(chain_offset, kPaletteEnd)) {
    return make_error("the file ends inside " + name, static_cast<int64_t>(chain_offset));
  }
  const ByteView chain = ifo.sub(chain_offset, ifo.size() - chain_offset);
  ProgramChain out;
  out.playback_ticks = playback_time_ticks(chain.sub(kPlaybackTimeInChain, 4));
  // The tables end before the palette, which the chain holds.
  for (size_t n = 0; n < kAudioControlCount; ++n) {
    out.audio_control[n].word = chain.be16(kAudioControlInChain + n * kAudioControlSize);
  }
  for (size_t n = 0; n < kSubpictureControlCount; ++n) {
    out.subpicture_control[n].word = chain.be32(kSubpictureControlInChain + n * kSubpictureControlSize);
  }
  for (size_t i = 0; i < kChainPaletteSize; ++i) {
    const size_t entry = kPaletteInChain + i * kPaletteEntrySize;
    for (size_t c = 0; c < 3; ++c) out.palette_ycrcb[3 * i + c] = chain.u8(entry + 1 + c);
    out.palette[i] = palette_color_from_ycrcb(chain.u8(entry + 1), chain.u8(entry + 2), chain.u8(entry + 3));
  }
  const size_t programs = chain.u8(kProgramCountInChain);
  const size_t cells = chain.u8(kCellCountInChain);
  if (cells == 0) return out;  // a chain of commands only
  if (!chain.contains(0, kChainHeadSize)) {
    return make_error("the file ends inside " + name, static_cast<int64_t>(chain_offset));
  }
  const size_t map = chain.be16(kProgramMapOffsetInChain);
  const size_t playback = chain.be16(kCellPlaybackOffsetInChain);
  const size_t position = chain.be16(kCellPositionOffsetInChain);
  auto table_fits = [&](size_t at, size_t bytes, const char* what) -> Status {
    if (at >= kChainHeadSize && chain.contains(at, bytes)) return success();
    return make_error("the " + std::string(what) + " of " + name + " lies outside the file",
                      static_cast<int64_t>(chain_offset + at));
  };
  NORVIX_TRY(table_fits(playback, cells * kCellPlaybackSize, "cell playback table"));
  NORVIX_TRY(table_fits(position, cells * kCellPositionSize, "cell position table"));
  if (programs > 0) NORVIX_TRY(table_fits(map, programs, "program map"));
  out.cells.resize(cells);
  for (size_t c = 0; c < cells; ++c) {
    const size_t at = playback + c * kCellPlaybackSize;
    ProgramCell& cell = out.cells[c];
    cell.playback_ticks = playback_time_ticks(chain.sub(at + kPlaybackTimeInCell, 4));
    cell.first_sector = chain.be32(at + kFirstSectorInCell);
    cell.last_sector = chain.be32(at + kLastSectorInCell);
    if (cell.last_sector < cell.first_sector) {
      return make_error("cell " + std::to_string(c + 1) + " of " + name + " ends before it starts",
                        static_cast<int64_t>(chain_offset + at));
    }
    cell.vob_id = chain.be16(position + c * kCellPositionSize);
    cell.cell_id = chain.u8(position + c * kCellPositionSize + kCellIdInPosition);
  }
  out.program_cells.resize(programs);
  for (size_t p = 0; p < programs; ++p) {
    const uint8_t entry_cell = chain.u8(map + p);
    if (entry_cell == 0 || entry_cell > cells) {
      return make_error("program " + std::to_string(p + 1) + " of " + name + " starts at cell " +
                            std::to_string(entry_cell) + ", which the chain lacks",
                        static_cast<int64_t>(chain_offset + map + p));
    }
    out.program_cells[p] = entry_cell;
  }
  return out;
}
}  // namespace

int64_t playback_time_ticks(ByteView t) {
  const int64_t seconds = int64_t{bcd(t.u8(0))} * 3600 + bcd(t.u8(1)) * 60 + bcd(t.u8(2));
  const int64_t frames = bcd(t.u8(3) & kFrameDigitsMask);
  switch (t.u8(3) >> kRateShift) {
    case kRate30:
      return (seconds * kNtscFramesPerSecond + frames) * kNtscFrameTicks;
    case kRate25:
      return (seconds * kPalFramesPerSecond + frames) * kPalFrameTicks;
    default:  // no rate: the frames cannot be counted
      return seconds * kTicksPerSecond;
  }
}

Result<std::vector<ProgramChain>> parse_program_chains(ByteView ifo, size_t table_offset) {
  if (!ifo.contains(table_offset, kTableHeadSize)) {
    return make_error("the file ends before the program chain table", static_cast<int64_t>(table_offset));
  }
  const size_t count = ifo.be16(table_offset);
  if (!ifo.contains(table_offset + kTableHeadSize, count * kTableEntrySize)) {
    return make_error("program chain count " + std::to_string(count) + " does not fit the file",
                      static_cast<int64_t>(table_offset));
  }
  std::vector<ProgramChain> chains;
  chains.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t start = ifo.be32(table_offset + kTableHeadSize + i * kTableEntrySize + kChainStartInEntry);
    // Compared before it is added, so that a 32-bit size cannot wrap past the file.
    if (start >= ifo.size() - table_offset) {
      return make_error("program chain " + std::to_string(i + 1) + " starts beyond the file",
                        static_cast<int64_t>(table_offset) + start);
    }
    Result<ProgramChain> chain = parse_chain(ifo, table_offset + start, i);
    if (!chain) return chain.error();
    chains.push_back(std::move(*chain));
  }
  return chains;
}

Result<size_t> title_start_count(ByteView ifo, size_t table_offset) {
  if (!ifo.contains(table_offset, kPartTableHeadSize)) {
    return make_error("the file ends before the title table", static_cast<int64_t>(table_offset));
  }
  const size_t count = ifo.be16(table_offset);
  if (!ifo.contains(table_offset + kPartTableHeadSize, count * kPartOffsetSize)) {
    return make_error("title count " + std::to_string(count) + " does not fit the file",
                      static_cast<int64_t>(table_offset));
  }
  return count;
}

Result<TitleStart> parse_title_start(ByteView ifo, size_t table_offset, size_t index, size_t chain_count) {
  const uint32_t offset = ifo.be32(table_offset + kPartTableHeadSize + index * kPartOffsetSize);
  const int64_t at = static_cast<int64_t>(table_offset) + offset;
  if (table_offset > ifo.size() || offset >= ifo.size() - table_offset ||
      !ifo.contains(table_offset + offset, kPartSize)) {
    return make_error("the parts of title " + std::to_string(index + 1) + " lie beyond the file", at);
  }
  const size_t parts = table_offset + offset;
  const size_t chain = ifo.be16(parts);
  const size_t program = ifo.be16(parts + 2);
  if (chain == 0 || chain > chain_count || program == 0) {
    return make_error("title " + std::to_string(index + 1) + " of the title set starts in no program chain", at);
  }
  return TitleStart{static_cast<int>(chain) - 1, static_cast<int>(program) - 1};
}

Result<std::vector<TitleStart>> parse_title_starts(ByteView ifo, size_t table_offset, size_t chain_count) {
  Result<size_t> count = title_start_count(ifo, table_offset);
  if (!count) return count.error();
  std::vector<TitleStart> titles(*count);
  for (size_t t = 0; t < *count; ++t) {
    Result<TitleStart> start = parse_title_start(ifo, table_offset, t, chain_count);
    if (!start) return start.error();
    titles[t] = *start;
  }
  return titles;
}

Result<std::vector<DiscTitle>> parse_disc_titles(ByteView vmg) {
  if (!vmg.contains(0, kIdentifierSize) ||
      std::string(reinterpret_cast<const char*>(vmg.data()), kIdentifierSize) != kManagerIdentifier) {
    return make_error("not the disc's VIDEO_TS.IFO (no DVDVIDEO-VMG identifier)", 0);
  }
  const uint64_t table_at = uint64_t{vmg.be32(kTitleTableSectorOffset)} * kSectorSize;
  if (table_at == 0 || table_at >= vmg.size() || !vmg.contains(static_cast<size_t>(table_at), kTitleTableHeadSize)) {
    return make_error("the title table at " + hex(table_at) + " lies outside the file",
                      static_cast<int64_t>(kTitleTableSectorOffset));
  }
  const size_t table = static_cast<size_t>(table_at);
  const size_t count = vmg.be16(table);
  if (!vmg.contains(table + kTitleTableHeadSize, count * kTitleEntrySize)) {
    return make_error("title count " + std::to_string(count) + " does not fit the file", static_cast<int64_t>(table));
  }
  std::vector<DiscTitle> titles(count);
  for (size_t t = 0; t < count; ++t) {
    const size_t at = table + kTitleTableHeadSize + t * kTitleEntrySize;
    titles[t].chapters = vmg.be16(at + kChaptersInEntry);
    titles[t].title_set = vmg.u8(at + kTitleSetInEntry);
    titles[t].set_title = vmg.u8(at + kSetTitleInEntry);
  }
  return titles;
}

}  // namespace norvix
