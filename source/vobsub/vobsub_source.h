#pragma once
// The subtitle source over a VobSub pair: NAME.idx gives size, palette, languages and the time
// stamp and pack of every unit; NAME.sub, the source's one file, holds the units in packs as
// a VOB does, gathered by the same code.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/unit_source.h"
#include "source/vobsub/vobsub_index.h"

namespace norvix {

struct VobSubPair {
  std::string index_path;  // NAME.idx
  std::string sub_path;    // NAME.sub
};

// True when the file starts as a VobSub index of any version does ("# VobSub index file",
// letter case disregarded): such a file is never written over by a title's index.
bool is_vobsub_index_file(const std::string& path);
// Success unless `index_path` holds a VobSub index; then the error says that it is kept.
Status refuse_vobsub_index(const std::string& index_path);

class VobSubSource : public UnitSource {
 public:
  static constexpr int64_t kMaxIndexBytes = kMaxVobSubIndexBytes;
  // The frame a VobSub index without `size:` refers to: a PAL DVD's, as the tools assume.
  static constexpr int32_t kDefaultWidth = 720;
  static constexpr int32_t kDefaultHeight = 576;

  // Reads the pair, selecting language `language` (item k of the index's streams). The error
  // names the file and the line of the .idx (or the byte of the .sub) and what is wrong. A
  // .sub cut short is no error: the units before the cut are kept, and load_status() says
  // where it is (the first line of the index beyond the .sub, or the pack the file ends in).
  static Result<std::unique_ptr<VobSubSource>> open(const VobSubPair& pair, int language, ProgressCallback progress);

  // The units are timed by the index; there is nothing to index.
  bool can_index() const override { return false; }
  // The unit at the entry's pack, of the substream that pack carries: the streams of a pair
  // made from one Matroska track each all carry substream 0x20, whatever their index says.
  Result<std::vector<uint8_t>> read_unit(int n) override;
  SubpictureSource* clone() const override;
  // The index's palette; without one, greys chosen for the unit once it is decoded
  // (unit_greys), a grey ramp before.
  const Palette& unit_palette(int n) const override { return palette_known() ? palette : greys_or(n, palette); }
  // org:, custom colors: and forced subs: of the index.
  std::optional<DrawingSettings> initial_settings() const override;

  const VobSubPair& pair() const { return pair_; }
  // The index as read, without its units (they are the entries now).
  const VobSubIndex& index() const { return index_; }
  // The language that langidx: selects, or 0 when it names none of the streams.
  int default_language() const override;

  // False when the index gives no palette (and use_palette none).
  bool palette_known() const { return palette_known_; }
  // Makes `palette` (a title set IFO's) the palette of every unit.
  void use_palette(const Palette& given) {
    palette = given;
    palette_known_ = true;
  }

  // The index's palette; a grey ramp when it gives none.
  Palette palette{};

 private:
  VobSubSource(const VobSubPair& pair, int language, ProgressCallback progress)
      : UnitSource(language, progress), pair_(pair) {}
  VobSubSource(const VobSubSource&) = default;

  Status load(int language);

  VobSubPair pair_;
  VobSubIndex index_;
  bool palette_known_ = false;
};

}  // namespace norvix
