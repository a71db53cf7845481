#pragma once
// A source whose every decode and unit read throws, as an allocation failure deep inside a
// decoder would: for the barrier at the entry points that reach a source (the frame callback,
// the dialog's worker). Its copies throw alike.

#include <new>
#include <vector>

#include "source/common/subpicture_source.h"

namespace norvix::testing {

class ThrowingSource : public SubpictureSource {
 public:
  // `units` entries in substream 0 (English), a second apart, over a video of 720 x 576.
  explicit ThrowingSource(int units, ProgressCallback progress = nullptr) : SubpictureSource(0, progress) {
    constexpr int kUnitSpacingMs = 1000;
    for (int n = 0; n < units; ++n) entries[0].push_back(SubpictureEntry{n, int64_t{n} * kUnitSpacingMs});
    video_width = 720;
    video_height = 576;
    constexpr uint16_t kEnglish = 0x656E;
    language_codes = {kEnglish};
  }

  SubpictureSource* clone() const override { return new (std::nothrow) ThrowingSource(*this); }
  Status decode(int) override {
    ++decodes;
    throw std::bad_alloc();
  }
  Result<std::vector<uint8_t>> read_unit(int) override { throw std::bad_alloc(); }
  const Palette& unit_palette(int) const override { return palette_; }
  const std::vector<FileEntry>& files() const override { return files_; }

  int decodes = 0;

 private:
  Palette palette_{};
  std::vector<FileEntry> files_;
};

}  // namespace norvix::testing
