#pragma once
// One subtitle as text: what recognition makes of a unit's picture, and what the SRT, WebVTT
// and ASS writers write.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvix::text {

// A run of one line in one style.
struct TextSpan {
  std::string text;  // UTF-8
  bool italic = false;
};

struct TextLine {
  std::vector<TextSpan> spans;
};

// Where the picture stands: a unit whose picture lies in the upper half of the video is
// written as a top subtitle.
enum class Placement { kBottom, kTop };

struct TextEvent {
  // On the title's timeline in 90 kHz ticks, exactly as `units --json` gives them.
  int64_t start_ticks = 0;
  int64_t end_ticks = 0;  // -1 when nothing ends the unit and the title's end is unknown
  std::vector<TextLine> lines;
  Placement placement = Placement::kBottom;
  bool forced = false;
  size_t entry = 0;  // the unit's entry in its stream, for messages
};

}  // namespace norvix::text
