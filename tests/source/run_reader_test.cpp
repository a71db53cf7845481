// The runs of a stream read on the calling thread and read ahead by threads are the same runs
// with the same bytes, for files that end on a block and files that do not, and a file that
// shrank or went shows as bytes missing at the same place.
#include "source/common/run_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::temp_dir;
using testing::write_file;

struct SeenRun {
  int64_t position;
  int64_t size;
  std::vector<uint8_t> bytes;
  bool operator==(const SeenRun& other) const {
    return position == other.position && size == other.size && bytes == other.bytes;
  }
};
std::ostream& operator<<(std::ostream& os, const SeenRun& run) {
  return os << "{at " << run.position << ", " << run.size << " bytes, " << run.bytes.size() << " read}";
}

std::vector<SeenRun> runs_of(MultiFileStream& stream, uint32_t run_blocks, int readers) {
  RunReader reader(stream, run_blocks, readers);
  EXPECT_EQ(reader.readers(), readers);
  std::vector<SeenRun> seen;
  StreamRun run;
  while (reader.next(&run)) {
    seen.push_back(
        {run.position, run.size, std::vector<uint8_t>(run.bytes.data(), run.bytes.data() + run.bytes.size())});
  }
  return seen;
}

// Byte i of the stream holds a value that differs from its neighbours' in every file.
std::vector<uint8_t> numbered(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + static_cast<size_t>(seed));
  return bytes;
}

class RunReaderFiles : public ::testing::Test {
 protected:
  // Files of `sizes` bytes; their bytes joined are what every reading must give.
  std::unique_ptr<MultiFileStream> make(const std::vector<int64_t>& sizes) {
    auto stream = std::make_unique<MultiFileStream>();
    joined_.clear();
    paths_.clear();
    for (size_t f = 0; f < sizes.size(); ++f) {
      paths_.push_back(dir_ + "/" + std::to_string(counter_++) + ".vob");
      const std::vector<uint8_t> bytes = numbered(static_cast<size_t>(sizes[f]), static_cast<int>(f));
      write_file(paths_.back(), bytes);
      EXPECT_TRUE(stream->add_file(paths_.back()));
      joined_.insert(joined_.end(), bytes.begin(), bytes.end());
    }
    return stream;
  }
  std::string dir_ = temp_dir();
  int counter_ = 0;
  std::vector<std::string> paths_;
  std::vector<uint8_t> joined_;
};

TEST_F(RunReaderFiles, ThreadsReadTheSameRunsAsTheCallingThread) {
  struct Case {
    const char* what;
    std::vector<int64_t> sizes;
    uint32_t run_blocks;
    std::vector<int64_t> starts;  // where the runs start
  };
  const Case cases[] = {
      {"one file, a short last block", {2048 * 7 + 100}, 3, {0, 6144, 12288}},
      {"files ending on blocks: runs end with them",
       {2048 * 3, 2048 * 5, 2048},
       2,
       {0, 4096, 6144, 10240, 14336, 16384}},
      {"a file ending inside a block: a run reads on into the next file",
       {2048 * 2 + 1000, 2048 * 3},
       2,
       {0, 4096, 8192}},
      {"more runs than slots, and runs longer than the stream", {2048 * 40 + 1}, 4, {}},
      {"a stream shorter than one run", {300, 200}, 64, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<MultiFileStream> stream = make(c.sizes);
    const std::vector<SeenRun> here = runs_of(*stream, c.run_blocks, 0);
    ASSERT_FALSE(here.empty());
    std::vector<uint8_t> bytes;
    int64_t expected_start = 0;
    std::vector<int64_t> starts;
    for (const SeenRun& run : here) {
      EXPECT_EQ(run.position, expected_start);
      EXPECT_EQ(static_cast<int64_t>(run.bytes.size()), run.size);
      starts.push_back(run.position);
      bytes.insert(bytes.end(), run.bytes.begin(), run.bytes.end());
      expected_start = run.position + run.size;
    }
    EXPECT_EQ(bytes, joined_);
    if (!c.starts.empty()) {
      EXPECT_EQ(starts, c.starts);
    }
    for (int readers : {1, 2, 3}) EXPECT_EQ(runs_of(*stream, c.run_blocks, readers), here) << readers << " readers";
  }
}

TEST_F(RunReaderFiles, AFileThatShrankOrWentIsMissingWhereItsBytesEnd) {
  // Files of 3, 2 and 3 blocks in runs of 2 blocks: 0-4096, 4096-6144, 6144-10240,
  // 10240-14336, 14336-16384.
  struct Case {
    const char* what;
    size_t file;
    int64_t new_size;                 // -1: removed
    std::vector<int64_t> bytes_read;  // of each run
  };
  const Case cases[] = {
      {"the second file cut inside its second block", 1, 3000, {4096, 2048, 3000, 4096, 2048}},
      {"the second file gone", 1, -1, {4096, 2048, 0, 4096, 2048}},
      {"the last file empty", 2, 0, {4096, 2048, 4096, 0, 0}},
      {"the first file cut inside its first block", 0, 5, {5, 0, 4096, 4096, 2048}},
  };
  for (int readers : {0, 1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(readers) + " readers");
      const std::unique_ptr<MultiFileStream> stream = make({2048 * 3, 2048 * 2, 2048 * 3});
      const std::vector<uint8_t> whole = joined_;
      if (c.new_size < 0) {
        std::filesystem::remove(paths_[c.file]);
      } else {
        std::filesystem::resize_file(paths_[c.file], static_cast<uintmax_t>(c.new_size));
      }
      const std::vector<SeenRun> runs = runs_of(*stream, 2, readers);
      ASSERT_EQ(runs.size(), c.bytes_read.size());
      for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(static_cast<int64_t>(runs[i].bytes.size()), c.bytes_read[i]) << "run " << i;
        // What was read is the stream's own bytes from the run's start.
        EXPECT_TRUE(std::equal(runs[i].bytes.begin(), runs[i].bytes.end(), whole.begin() + runs[i].position));
      }
    }
  }
}

TEST(RunReader, AnEmptyStreamHasNoRun) {
  MultiFileStream stream;
  for (int readers : {0, 2}) {
    RunReader reader(stream, 8, readers);
    StreamRun run;
    EXPECT_FALSE(reader.next(&run));
  }
}

TEST_F(RunReaderFiles, StoppingEarlyEndsTheReaders) {
  // A scan that stops after its first run leaves readers waiting on full slots: the reader's
  // end must stop them, not wait for runs nobody takes.
  const std::unique_ptr<MultiFileStream> stream = make({2048 * 64});
  RunReader reader(*stream, 1, 3);
  StreamRun run;
  ASSERT_TRUE(reader.next(&run));
  EXPECT_EQ(run.position, 0);
}

}  // namespace
}  // namespace norvix
