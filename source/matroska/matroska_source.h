#pragma once
// The subtitle source over a Matroska file (.mkv, .mks, .webm): every S_VOBSUB track is a
// language, each of its frames one subpicture unit, started at its block's time. Opening reads
// the file once, front to back, passing over the data of every other track by its size; the
// Cues and the SeekHead are not needed, so their absence or damage costs nothing. The pieces:
// ebml_reader (the element syntax), track_entry (a track's entry), cluster_reader (a Cluster's
// blocks), lacing (a laced block's frames), block_time (times on the 90 kHz clock),
// content_encoding (zlib and header stripping).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/unit_source.h"
#include "source/matroska/track_entry.h"

namespace norvix {

class MatroskaSource : public UnitSource {
 public:
  static constexpr int32_t kDefaultWidth = 720;
  static constexpr int32_t kDefaultHeight = 576;

  // Reads the file: the EBML header, the tracks and every block of an S_VOBSUB track. An error
  // for a file that is no Matroska file, has no S_VOBSUB track, or is damaged before its first
  // S_VOBSUB track is known. Damage further on is passed over, the first kept as load_status():
  // units after it are still found wherever the file's structure can be picked up again.
  // `progress` is told how far the reading is and may stop it (an error then).
  static Result<std::unique_ptr<MatroskaSource>> open(const std::string& path, int substream,
                                                      ProgressCallback progress = nullptr);
  // True when the file starts with an EBML header.
  static bool is_matroska(const std::string& path);

  bool can_index() const override { return false; }
  Result<std::vector<uint8_t>> read_unit(int n) override;
  SubpictureSource* clone() const override;
  // The selected track's palette; when it carries none, greys chosen for the unit once it is
  // decoded (unit_greys), a grey default before.
  const Palette& unit_palette(int n) const override;
  // The selected track's org:, custom colors: and forced subs:, as a VobSub index gives them.
  std::optional<DrawingSettings> initial_settings() const override;

  // Track k of the source is language k.
  const std::vector<MatroskaTrack>& tracks() const { return tracks_; }
  // False when the selected track carries no palette (ffmpeg writes none): its units are then
  // drawn in greys chosen per unit until use_palette gives the disc's.
  bool palette_known() const;
  // Makes `palette` (a title set IFO's) the palette of every track.
  void use_palette(const Palette& palette);

 private:
  class Scanner;
  MatroskaSource(int substream, ProgressCallback progress) : UnitSource(substream, progress) {}
  MatroskaSource(const MatroskaSource&) = default;

  std::string path_;
  std::vector<MatroskaTrack> tracks_;
  // Bytes of frame n of language k, beside entries[k][n] (which holds its offset).
  std::array<std::vector<uint32_t>, kSubstreamCount> frame_sizes_;
};

}  // namespace norvix
