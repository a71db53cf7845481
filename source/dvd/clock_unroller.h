#pragma once
// One continuous timeline over a program stream whose clock starts again: each cell of a DVD
// title is multiplexed on its own, so its system clock (SCR) and time stamps (PTS) restart
// near 0. The unroller turns the time stamps of every cell into times that go on where the
// previous cell ended, as a player shows the title.

#include <cstdint>
#include <vector>

namespace norvix {

// 90 kHz ticks of one frame at `frames_per_second`; a PAL frame (3600) when the rate is unknown.
int64_t frame_ticks(float frames_per_second);

// A cell as the navigation packs show it: its VOB sectors (from its first navigation pack to
// its last) and where it starts and ends on the timeline, in ticks.
struct TimelineCell {
  uint32_t first_sector = 0;
  uint32_t last_sector = 0;
  int64_t start_ticks = 0;
  int64_t end_ticks = 0;       // where its last VOBU ends
  int64_t playback_ticks = 0;  // its playback time in the program chain; 0 when unknown
};

class ClockUnroller {
 public:
  explicit ClockUnroller(int64_t frame_ticks) : frame_ticks_(frame_ticks) {}

  // The SCR of every block, pack or not, in stream order. A clock of 0 or one below the
  // previous block's starts a new cell.
  void on_clock(uint64_t scr) {
    if (scr == 0 || scr < previous_scr_) reset_ = true;
    previous_scr_ = scr;
  }
  // A navigation pack, after its clock: the sector, start and end presentation time of its
  // VOBU, the VOB and cell it belongs to, and that cell's playback time in the program chain
  // (0 when unknown). After a reset the new cell starts where a player takes the previous
  // cell to end: its start plus its playback time, else the end of its last VOBU. The stamp
  // rule below stays for streams without navigation packs, and where those times do not fit
  // the stamps.
  void on_navigation(uint32_t sector, uint32_t start_ptm, uint32_t end_ptm, uint16_t vob_id, uint8_t cell_id,
                     int64_t cell_playback_ticks);
  // A time stamp of a video or private stream 1 packet, in stream order; its time on the
  // timeline in ticks. The first time stamp after a reset that no navigation pack placed is
  // put where the previous cell ended: one frame after its latest video time stamp, or on its
  // latest time stamp when that is later (a cell without video). A stream whose first clock
  // is 0 starts at 0.
  int64_t on_time_stamp(uint64_t pts, bool video);

  // The cells the navigation packs showed, in stream order.
  const std::vector<TimelineCell>& cells() const { return cells_; }
  // Where the timeline ends: the end of the last VOBU, or one frame after the latest video
  // time stamp when that is later or no navigation pack was seen; -1 without video.
  int64_t end_ticks() const;

 private:
  // Where the current cell ends by its time stamps alone, on the timeline; -1 without any.
  int64_t stamped_end() const;

  const int64_t frame_ticks_;
  uint64_t previous_scr_ = 0;
  bool reset_ = false;
  int64_t offset_ = 0;               // added to every time stamp of the current cell
  int64_t last_pts_ = 0;             // the last time stamp seen, of any stream
  int64_t latest_ = -1;              // the latest time stamp of the current cell; -1 for none
  int64_t latest_video_ = -1;        // the latest video time stamp of the current cell; -1 for none
  int64_t timeline_video_end_ = -1;  // one frame after the latest video time on the timeline
  std::vector<TimelineCell> cells_;
  uint32_t vob_id_ = 0;  // of the current navigation cell; above 16 bits before the first
  uint8_t cell_id_ = 0;
  bool navigation_cell_ = false;
  bool cell_awaits_offset_ = false;  // the last cell began while a reset was not yet placed
};

}  // namespace norvix
