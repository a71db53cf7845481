/*
 * Reads the units of a DVD title and finds the program chain, and so the palette, that each
 * belongs to. The link between the two is the sector: a unit's byte position divided by the sector
 * size, plus sector_base, is looked up in the cells of the chains.
 */
#include "source/dvd/dvd_title_source.h"

#include "source/common/unit_gathering.h"

namespace norvix {
namespace {
constexpr int64_t kSectorBytes = 2048;
}  // namespace

SubpictureSource* DvdTitleSource::clone() const {
  // The copy is made in a lambda here because the copy constructor is protected, out of the
  // helper's own reach.
  return copy_or_null([this] { return new DvdTitleSource(*this); });
}

Result<std::vector<uint8_t>> DvdTitleSource::read_unit(int n) {
  const std::vector<SubpictureEntry>& list = selected_entries();
  if (n < 0 || static_cast<size_t>(n) >= list.size())
    return make_error("no unit " + std::to_string(n) + " in the stream");
  return gather_unit(*this, list[static_cast<size_t>(n)].position, selected_substream());
}

const SubpictureSource::Palette& DvdTitleSource::unit_palette(int n) const {
  const std::vector<SubpictureEntry>& list = selected_entries();
  if (n < 0 || static_cast<size_t>(n) >= list.size()) return palette;
  // The picture is drawn in the colours of its own program chain (an episode's, an extra's).
  const int chain = chain_of_position(list[static_cast<size_t>(n)].position);
  return chain >= 0 ? programs[static_cast<size_t>(chain)].palette : palette;
}

int DvdTitleSource::chain_of_position(int64_t position) const {
  if (programs.empty()) return -1;
  // With sector_base 100, position 10240 is sector 105. The range is checked before the cast to 32
  // bits, which would otherwise wrap to a wrong sector.
  const int64_t sector = sector_base + position / kSectorBytes;
  if (sector < 0 || sector > static_cast<int64_t>(UINT32_MAX)) return 0;
  // A title played draws its own chain's colours wherever its cells are shared.
  if (title_chain_ >= 0 && static_cast<size_t>(title_chain_) < programs.size() &&
      programs[static_cast<size_t>(title_chain_)].holds_sector(static_cast<uint32_t>(sector))) {
    return title_chain_;
  }
  for (size_t c = 0; c < programs.size(); ++c) {
    if (programs[c].holds_sector(static_cast<uint32_t>(sector))) return static_cast<int>(c);
  }
  return 0;
}

// Counts each chain at most once, stopping at its first unit. All substreams are searched, not
// just the selected one, and a unit in a cell shared by two chains counts for both.
int DvdTitleSource::chains_with_units() const {
  int count = 0;
  for (const ProgramChain& chain : programs) {
    bool holds = false;
    for (size_t k = 0; k < entries.size() && !holds; ++k) {
      for (const SubpictureEntry& entry : entries[k]) {
        const int64_t sector = sector_base + entry.position / kSectorBytes;
        if (sector >= 0 && sector <= static_cast<int64_t>(UINT32_MAX) &&
            chain.holds_sector(static_cast<uint32_t>(sector))) {
          holds = true;
          break;
        }
      }
    }
    count += holds;
  }
  return count;
}

int64_t DvdTitleSource::cell_playback_ticks(uint16_t vob_id, uint8_t cell_id) const {
  for (const ProgramChain& chain : programs) {
    for (const ProgramCell& cell : chain.cells) {
      if (cell.vob_id == vob_id && cell.cell_id == cell_id) return cell.playback_ticks;
    }
  }
  return 0;
}

}  // namespace norvix
