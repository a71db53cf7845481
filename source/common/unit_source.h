#pragma once
// A source whose entries are subpicture units in its files (a VOB title, a VobSub pair, a
// Matroska file): read_unit gives an entry's bytes, and decode runs them through the unit
// decoder, each unit keeping what the one before it left.

#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "source/common/multi_file_stream.h"
#include "source/common/subpicture_source.h"
#include "source/common/unit_decoder.h"

namespace norvix {

class UnitSource : public SubpictureSource, public MultiFileStream {
 public:
  // The unit of entry n, decoded into `image`; a unit that nothing stops lasts until the next
  // entry starts, the last one until `title_end_ticks` when that is known.
  Status decode(int n) override;
  // What decode gives for entry n but the pixels, from the unit's control sequences alone, into
  // `image` and `state` (the caller's: each unit leaves them to the next, as decode's own) and
  // failing where decode fails: for an export that copies the unit's bytes and need not draw it.
  // With `bytes`, the unit's bytes go there.
  Status decode_controls(int n, UnitDecoderState& state, SubpictureImage& image, std::vector<uint8_t>* bytes = nullptr);
  const std::vector<FileEntry>& files() const override { return MultiFileStream::files(); }

  // The end of the timeline (of its last frame) in ticks, -1 when unknown: how long the last
  // unit of a substream without a stop stays.
  int64_t title_end_ticks = -1;
  // What a unit leaves for the next one: colours, contrasts, area, field offsets, duration.
  UnitDecoderState decoder_state;

 protected:
  UnitSource(int initial_substream, ProgressCallback progress) : SubpictureSource(initial_substream, progress) {}
  UnitSource(const UnitSource&) = default;

  // The colours a source without a palette draws entry n in: the greys of its picture once it
  // is the one decoded (unit_greys), `otherwise` before.
  const Palette& greys_or(int n, const Palette& otherwise) const {
    return n >= 0 && n == image.decoded_entry ? picture_greys_ : otherwise;
  }

 private:
  // Entry n's unit through `decode`, into `state` and `image`, timed as decode times it; its
  // bytes into `bytes` when given.
  template <typename Decode>
  Status decode_with(int n, UnitDecoderState& state, SubpictureImage& image, Decode decode,
                     std::vector<uint8_t>* bytes);

  Palette picture_greys_{};  // unit_greys of the picture decoded last
};

}  // namespace norvix
