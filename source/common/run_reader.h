#pragma once
// The bytes of a stream in runs of whole 2048-byte blocks, front to back, for a scan that
// reads every byte once: read on the calling thread through the stream, or read ahead by
// worker threads, each with file handles of its own, while the caller scans the runs before.
// Copying from the system's file cache takes a processor's whole time; several readers copy
// a title in a fraction of the time one takes.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "source/common/byte_view.h"
#include "source/common/multi_file_stream.h"

namespace norvix {

constexpr int64_t kRunBlockSize = 2048;

// The end of a run of whole blocks from `run`: at most `run_size` bytes, and ending where a
// file ends when that falls on a block boundary, so that the reads of the next file start at
// its first byte (aligned reads are served straight from the page cache).
int64_t run_end(const std::vector<FileEntry>& files, int64_t run, int64_t run_size);

// One run as it was read.
struct StreamRun {
  int64_t position = 0;  // the stream byte the run starts at
  int64_t size = 0;      // the bytes it spans, up to the stream's end
  // What could be read from `position` on: `size` bytes, fewer where a file holds less than
  // its size recorded when it was added (it shrank), or none from a file that cannot be
  // opened any more.
  ByteView bytes;
};

class RunReader {
 public:
  // Runs of `run_blocks` blocks (fewer when the whole stream takes fewer). With `readers`
  // above 0 that many threads read ahead; when they cannot be started, or their buffers not
  // be had, the runs are read on the calling thread. The stream's position is undefined
  // afterwards.
  RunReader(MultiFileStream& stream, uint32_t run_blocks, int readers);
  ~RunReader();
  RunReader(const RunReader&) = delete;
  RunReader& operator=(const RunReader&) = delete;

  // The next run in stream order; false after the last. Its bytes stay valid until the next
  // call or the reader's end.
  bool next(StreamRun* run);
  // The threads reading ahead; 0 when the runs are read on the calling thread.
  int readers() const { return static_cast<int>(threads_.size()); }

 private:
  struct Slot {
    int64_t run = -1;  // the run index it holds once `ready`
    bool ready = false;
    int64_t got = 0;
    uint8_t* buffer = nullptr;
  };

  bool start_readers(int readers);
  void stop_readers();
  void read_ahead(int reader);
  // Reads run `index` into `buffer` through `file`, which is open on file `*file_index` (-1:
  // none) and is moved on to the run's files; the bytes stored.
  int64_t read_run(int64_t index, platform::File* file, int32_t* file_index, uint8_t* buffer) const;
  bool next_on_this_thread(StreamRun* run);

  MultiFileStream& stream_;
  const std::vector<FileEntry>& files_;
  int64_t total_ = 0;
  int64_t run_size_ = 0;
  std::vector<int64_t> starts_;  // every run's first byte, with the readers
  int64_t next_run_ = 0;         // index of the run next() hands out
  int64_t position_ = 0;         // without readers: where the next run starts
  std::vector<uint8_t> storage_;
  uint8_t* buffer_ = nullptr;  // without readers: the one run buffer

  std::vector<Slot> slots_;  // run k goes to slot k % slots; reader k % readers reads it
  int64_t held_ = -1;        // the slot whose bytes the caller holds, -1 for none
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

}  // namespace norvix
