#pragma once
// What libavcodec's DVD subtitle decoder makes of a VOB sequence (through the dvdsub_oracle
// helper), and the comparison of one of its pictures with ours.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "source/common/subpicture_source.h"

namespace norvix::testing {

struct OracleUnit {
  int substream = 0;  // the id, 0x20..0x3F
  int64_t pack = 0;   // stream position of the unit's first pack
  int64_t pts = 0;
  int64_t start_ms = 0;  // display times after the PTS
  int64_t end_ms = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool forced = false;
  std::string pixels;  // w * h digits
};

// Runs the oracle over the files (as one stream) and parses its records.
std::vector<OracleUnit> run_oracle(const std::vector<std::string>& files);

// One subtitle of a VobSub pair or a Matroska file as the file's own demuxer gives it, with the
// colours the decoder chose for pixel values 0..3 (0xAARRGGBB).
struct OracleSubtitle {
  int track = 0;
  int64_t time_ms = 0;
  int x = 0, y = 0, w = 0, h = 0;
  std::array<uint32_t, 4> colors{};
};

// Runs the oracle on one file (its --file mode) and parses its records.
std::vector<OracleSubtitle> run_oracle_file(const std::string& file);

// Compares our picture with the oracle's. The oracle crops borders that are transparent
// (contrast 0): its rectangle must lie within ours, its pixels must be ours, and what it
// cut away must be transparent with us too. Adds a failure for each difference.
void expect_same_pixels(const SubpictureImage& image, const OracleUnit& expected);

}  // namespace norvix::testing
