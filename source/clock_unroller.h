#pragma once
// One continuous timeline over a program stream whose clock starts again: each cell of a DVD
// title is multiplexed on its own, so its system clock (SCR) and time stamps (PTS) restart
// near 0. The unroller turns the time stamps of every cell into times that go on where the
// previous cell's last picture ended, as a player shows the title.

#include <cstdint>

namespace norvix {

// 90 kHz ticks of one frame at `frames_per_second`; a PAL frame (3600) when the rate is unknown.
int64_t frame_ticks(float frames_per_second);

class ClockUnroller {
 public:
  explicit ClockUnroller(int64_t frame_ticks) : frame_ticks_(frame_ticks) {}

  // The SCR of every block, pack or not, in stream order. A clock of 0 or one below the
  // previous block's starts a new cell.
  void on_clock(uint64_t scr);
  // A time stamp of a video or private stream 1 packet, in stream order; its time on the
  // timeline in ticks. The first time stamp after a reset is put where the previous cell
  // ended: one frame after its latest video time stamp, or on its latest time stamp when
  // that is later (a cell without video). A stream whose first clock is 0 starts at 0.
  int64_t on_time_stamp(uint64_t pts, bool video);

 private:
  const int64_t frame_ticks_;
  uint64_t previous_scr_ = 0;
  bool reset_ = false;
  int64_t offset_ = 0;         // added to every time stamp of the current cell
  int64_t last_pts_ = 0;       // the last time stamp seen, of any stream
  int64_t latest_ = -1;        // the latest time stamp of the current cell; -1 for none
  int64_t latest_video_ = -1;  // the latest video time stamp of the current cell; -1 for none
};

}  // namespace norvix
