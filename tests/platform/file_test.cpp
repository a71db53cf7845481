// Files, staged files and the file-system queries, on the system they run on (natively and the
// Windows build under wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using platform::File;
using platform::ReplacingFile;
using platform::StagedFile;
using testing::file_exists;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// What a target holds before a test writes to it. Finding these three bytes again shows that a
// failed or abandoned write never touched the target.
const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so without the sort the comparisons with fixed lists
  // could fail at random.
  std::sort(names.begin(), names.end());
  return names;
}

// Byte i is i * 7 modulo 256, so index 37 gives 259 - 256 = 3. As 7 is odd, the pattern repeats
// only every 256 bytes, and a piece lost or shifted by less than that shows up in a comparison.
std::vector<uint8_t> counting_bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

TEST(File, WritesReadsAndSeeksWithSixtyFourBitPositions) {
  const std::string path = temp_dir() + "/data.bin";
  const std::vector<uint8_t> bytes = counting_bytes(5000);
  File out;
  ASSERT_TRUE(out.create_write(path));
  EXPECT_EQ(out.path(), path);
  EXPECT_TRUE(out.write(bytes.data(), bytes.size()));
  EXPECT_TRUE(out.put_char(0x1FF));  // the low byte only
  EXPECT_TRUE(out.close_checked().ok());
  EXPECT_FALSE(out.is_open());

  File in;
  ASSERT_TRUE(in.open_read(path));
  std::vector<uint8_t> back(6000);
  EXPECT_EQ(in.read(back.data(), back.size()), 5001);  // fewer only at the end
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
  EXPECT_EQ(back[5000], 0xFF);
  // At the end a read gives 0; -1 is kept for a File with nothing open, as the next test checks.
  EXPECT_EQ(in.read(back.data(), 1), 0);
  EXPECT_TRUE(in.at_end());
  // The file has 5000 pattern bytes and the one from put_char, so two back from the end is 5001 -
  // 2 = 4999, the last pattern byte.
  EXPECT_TRUE(in.seek(-2, platform::SeekOrigin::kEnd));
  EXPECT_EQ(in.tell(), 4999);
  EXPECT_EQ(in.get_char(), bytes[4999]);
  EXPECT_TRUE(in.seek(10, platform::SeekOrigin::kBegin));
  // Counts from the position the seek before it set: 10 + 5 = 15.
  EXPECT_TRUE(in.seek(5, platform::SeekOrigin::kCurrent));
  EXPECT_EQ(in.get_char(), bytes[15]);
}

TEST(File, WithoutAFileEveryOperationFails) {
  File file;
  uint8_t byte = 0;
  // A failed open leaves the object without a file, which is the state all the calls below run in.
  EXPECT_FALSE(file.open_read(temp_dir() + "/missing.bin"));
  EXPECT_EQ(file.read(&byte, 1), -1);
  EXPECT_FALSE(file.write(&byte, 1));
  EXPECT_FALSE(file.write_all(&byte, 1).ok());
  EXPECT_FALSE(file.put_char(1));
  EXPECT_FALSE(file.flush());
  EXPECT_EQ(file.get_char(), -1);
  EXPECT_EQ(file.tell(), -1);
  EXPECT_FALSE(file.close_checked().ok());
}

TEST(File, CreateNewRefusesANameThatIsTaken) {
  const std::string dir = temp_dir();
  write_file(dir + "/taken", kOld);
  File file;
  bool exists = false;
  // `exists` tells a name that is taken from every other reason to fail, so a caller can try
  // another name in the first case and give up in the second.
  Status made = file.create_new(dir + "/taken", &exists);
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(exists);
  EXPECT_EQ(made.error().file, dir + "/taken");
  EXPECT_EQ(read_file(dir + "/taken"), kOld);

  // `exists` is still true from the call above, so this also checks that create_new clears it when
  // the failure has another cause.
  made = file.create_new(dir + "/no-folder/file", &exists);
  EXPECT_FALSE(made.ok());
  EXPECT_FALSE(exists);
  EXPECT_FALSE(made.error().what.empty());

  // The same File object is used again after two refusals: a failed create_new must not leave it
  // unusable.
  ASSERT_TRUE(file.create_new(dir + "/fresh", &exists).ok());
  EXPECT_FALSE(exists);
  EXPECT_TRUE(file.write_all(kOld.data(), kOld.size()).ok());
  EXPECT_TRUE(file.close_checked().ok());
  EXPECT_EQ(read_file(dir + "/fresh"), kOld);
}

TEST(ReplacingFile, TakesTheTargetsPlaceOnlyWhenFinished) {
  const std::string dir = temp_dir();
  const std::string target = dir + "/out.bin";
  write_file(target, kOld);
  const std::vector<uint8_t> bytes = counting_bytes(100000);
  {
    ReplacingFile out(target);
    ASSERT_TRUE(out.start().ok());
    ASSERT_TRUE(out.file().write_all(bytes.data(), bytes.size()).ok());
    EXPECT_EQ(read_file(target), kOld);  // nothing visible until the end
    // The target and the staged file, which lies in the same folder until finish() moves it.
    EXPECT_EQ(names_in(dir).size(), 2u);
    ASSERT_TRUE(out.finish().ok());
  }
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.bin"});
}

TEST(ReplacingFile, AnUnfinishedWriteLeavesTheTargetAndNothingElse) {
  const std::string dir = temp_dir();
  const std::string target = dir + "/out.bin";
  write_file(target, kOld);
  {
    // The two blocks are the two ways to give up a write: the destructor alone, and an explicit
    // discard(). Had the first one been committed, the target would hold the single byte 'o'.
    ReplacingFile out(target);
    ASSERT_TRUE(out.start().ok());
    ASSERT_TRUE(out.file().write(kOld.data(), 1));
  }  // dropped without commit
  {
    ReplacingFile out(target);
    ASSERT_TRUE(out.start().ok());
    out.discard();
    // After discard() there is nothing left to commit, so finish() must report failure instead of
    // passing for a completed write.
    EXPECT_FALSE(out.finish().ok());
    EXPECT_FALSE(out.status().ok());
  }
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.bin"});
}

#if !defined(_WIN32)
// The bytes reach the disk before the file takes the target's place: when the system refuses
// them at the final flush (here: past the process's file size limit), finishing fails, the
// target stays as it was, and nothing is left beside it.
TEST(ReplacingFile, AFinalFlushThatFailsLeavesTheTargetAsItWas) {
  const std::string dir = temp_dir();
  const std::string target = dir + "/out.bin";
  write_file(target, kOld);
  const std::vector<uint8_t> bytes = counting_bytes(1000);  // within the file's buffer
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);   // the write fails with EFBIG instead
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Starts as a success, so the check for failure below can pass only through what finish()
  // returned.
  Status finished = success();
  {
    ReplacingFile out(target);
    ASSERT_TRUE(out.start().ok());
    // Succeeds because the bytes are still in the buffer. The limit is lowered only after this, so
    // finish() is the first to run into it.
    ASSERT_TRUE(out.file().write_all(bytes.data(), bytes.size()).ok());
    rlimit small = old_limit;
    // Only the soft limit drops. The hard limit stays, since a process without privileges could
    // not raise that again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    finished = out.finish();
    // The limit holds for the whole process, so it is put back before anything else writes, and
    // before the signal gets its old handler again.
    setrlimit(RLIMIT_FSIZE, &old_limit);
  }
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(finished.ok());
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.bin"});
}
#endif

// A pair of files (a .sub and the .idx that points into it) commits as one: both new, or, when
// the second cannot take its place, both old, whether the first target existed or not.
TEST(ReplacingFile, APairTakesItsPlacesTogetherOrNotAtAll) {
  const std::vector<uint8_t> sub_bytes = counting_bytes(5000), idx_bytes = {'i', 'd', 'x'};
  struct PairCase {
    const char* name;
    bool old_files;       // both targets exist before
    bool second_blocked;  // the second target becomes a folder while the pair is written
  };
  const PairCase cases[] = {{"new pair", false, false},
                            {"over an old pair", true, false},
                            {"second refused, old pair", true, true},
                            {"second refused, no old pair", false, true}};
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = temp_dir();
    const std::string sub = dir + "/out.sub", idx = dir + "/out.idx";
    if (c.old_files) {
      write_file(sub, kOld);
      write_file(idx, kOld);
    }
    // Both objects live until the end of the loop body, so the folder listings below see what
    // finish_together itself leaves, before any destructor could tidy up.
    ReplacingFile first(sub), second(idx);
    ASSERT_TRUE(first.start().ok());
    ASSERT_TRUE(second.start().ok());
    ASSERT_TRUE(first.file().write_all(sub_bytes.data(), sub_bytes.size()).ok());
    ASSERT_TRUE(second.file().write_all(idx_bytes.data(), idx_bytes.size()).ok());
    // The folder has to appear after both start() calls, because start() already refuses a target
    // that is a folder. Its own subfolder keeps it from being empty, so it cannot simply give way
    // to the file. Without an old .idx, remove() finds nothing and just returns false.
    if (c.second_blocked) {
      std::filesystem::remove(idx);
      std::filesystem::create_directories(idx + "/inside");
    }
    Status done = platform::finish_together(first, second);
    EXPECT_EQ(done.ok(), !c.second_blocked) << (done.ok() ? "" : done.error().message());
    if (!c.second_blocked) {
      EXPECT_EQ(read_file(sub), sub_bytes);
      EXPECT_EQ(read_file(idx), idx_bytes);
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{"out.idx", "out.sub"}));
    } else {
      // The error names the target that could not be replaced, not the first one, which was only
      // rolled back.
      EXPECT_EQ(done.error().file, idx);
      if (c.old_files) {
        EXPECT_EQ(read_file(sub), kOld) << "the old .sub is back";
      } else {
        EXPECT_FALSE(file_exists(sub)) << "no new .sub beside no .idx";
      }
      // In both cases out.idx is the blocking folder, which names_in lists like a file. No staged
      // file or saved copy of the old .sub may remain beside it.
      EXPECT_EQ(names_in(dir),
                c.old_files ? (std::vector<std::string>{"out.idx", "out.sub"}) : std::vector<std::string>{"out.idx"});
    }
  }
}

TEST(ReplacingFile, RefusesAFolderAndAMissingFolderNamingTheTarget) {
  const std::string dir = temp_dir();
  std::filesystem::create_directory(dir + "/folder");
  struct Case {
    std::string target;
    std::string what;  // the start of the reason
    int code;          // errno, for callers that report through it
  };
  const Case cases[] = {
      {dir + "/folder", "is a folder", EISDIR},
      {dir + "/missing/out.bin", "cannot create a file in " + dir + "/missing: ", ENOENT},
  };
  for (const Case& c : cases) {
    ReplacingFile out(c.target);
    // Cleared so that a code found afterwards was set by start() and is not left from an earlier
    // call.
    errno = 0;
    Status started = out.start();
    EXPECT_EQ(errno, c.code) << c.target;
    ASSERT_FALSE(started.ok()) << c.target;
    EXPECT_EQ(started.error().file, c.target);
    // rfind with position 0 tests for a prefix. Only the start is compared, as the system's own
    // wording may follow it.
    EXPECT_EQ(started.error().what.rfind(c.what, 0), 0u) << started.error().what;
    EXPECT_FALSE(out.status().ok());
    EXPECT_FALSE(out.finish().ok());
  }
  // The refused starts left no staged file behind, and the missing folder was not created on the
  // way.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"folder"});
  EXPECT_TRUE(names_in(dir + "/folder").empty());
}

TEST(ReplacingFile, WritersAtOnceEachGetTheirOwnFileAndTheLastFinishedWins) {
  const std::string dir = temp_dir();
  const std::string target = dir + "/out.bin";
  // Names a writer of an earlier version or a killed run left behind block nothing.
  for (int i = 0; i < 100; ++i) write_file(target + ".partial" + (i == 0 ? "" : std::to_string(i)), kOld);
  // 100 names, from .partial and .partial1 to .partial99; the target itself does not exist yet.
  const size_t leftovers = names_in(dir).size();
  const std::vector<uint8_t> first = counting_bytes(3000);
  const std::vector<uint8_t> second(2000, 0x55);
  ReplacingFile a(target);
  ReplacingFile b(target);
  ASSERT_TRUE(a.start().ok());
  ASSERT_TRUE(b.start().ok());
  ASSERT_TRUE(a.file().write_all(first.data(), first.size()).ok());
  ASSERT_TRUE(b.file().write_all(second.data(), second.size()).ok());
  // The writer that started second finishes first, so the order of finishing decides what the
  // target holds, not the order of starting. The two contents differ in length and bytes and
  // cannot be confused.
  ASSERT_TRUE(b.finish().ok());
  EXPECT_EQ(read_file(target), second);
  ASSERT_TRUE(a.finish().ok());
  EXPECT_EQ(read_file(target), first);
  // 100 leftovers and the target make 101: both staged files are gone, and the old names were
  // neither reused nor removed.
  EXPECT_EQ(names_in(dir).size(), leftovers + 1);
}

TEST(StagedFile, ReservesANameBesideTheTargetUntilItMovesThere) {
  const std::string dir = temp_dir();
  const std::string target = dir + "/out.gif";
  StagedFile staged(target);
  ASSERT_TRUE(staged.create().ok());
  // Kept as a copy, since path() is empty once the file has moved.
  const std::string path = staged.path();
  EXPECT_EQ(path.rfind(target + ".", 0), 0u) << path;
  ASSERT_TRUE(file_exists(path));
  write_file(path, kOld);  // a writer that opens the path itself
  ASSERT_TRUE(staged.move_to_target().ok());
  EXPECT_TRUE(staged.path().empty());
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_FALSE(staged.move_to_target().ok());  // nothing staged any more
  {
    // Never moved, so its destructor must remove the staged file while leaving the finished target
    // alone.
    StagedFile dropped(target);
    ASSERT_TRUE(dropped.create().ok());
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.gif"});
}

TEST(FileQueries, SizeFolderAndSameFile) {
  const std::string dir = temp_dir();
  write_file(dir + "/three", kOld);
  write_file(dir + "/empty", {});
  write_file(dir + "/other", kOld);
  std::filesystem::create_directory(dir + "/sub");
  EXPECT_EQ(platform::file_size(dir + "/three"), std::optional<int64_t>(3));
  EXPECT_EQ(platform::file_size(dir + "/empty"), std::optional<int64_t>(0));
  // Tests whether there is a value, not whether the size is 0: an empty file has size 0, while a
  // missing one or a folder has no size.
  EXPECT_FALSE(platform::file_size(dir + "/missing"));
  EXPECT_FALSE(platform::file_size(dir + "/sub"));
  EXPECT_TRUE(platform::is_folder(dir + "/sub"));
  EXPECT_FALSE(platform::is_folder(dir + "/three"));
  EXPECT_FALSE(platform::is_folder(dir + "/missing"));

  EXPECT_TRUE(platform::same_file(dir + "/three", dir + "/three"));
  // Two spellings of one file match, while equal contents under two names do not. A missing file
  // is not even the same as itself.
  EXPECT_TRUE(platform::same_file(dir + "/three", dir + "/sub/../three"));
  EXPECT_FALSE(platform::same_file(dir + "/three", dir + "/other"));
  EXPECT_FALSE(platform::same_file(dir + "/three", dir + "/missing"));
  EXPECT_FALSE(platform::same_file(dir + "/missing", dir + "/missing"));

  EXPECT_TRUE(platform::remove_file(dir + "/other"));
  EXPECT_FALSE(platform::remove_file(dir + "/other"));
  // The first path moves onto the second, so the file that was empty now holds the three old
  // bytes.
  EXPECT_TRUE(platform::replace_file(dir + "/three", dir + "/empty"));
  EXPECT_EQ(read_file(dir + "/empty"), kOld);
}

TEST(FileQueries, FindsAFileWhateverTheCaseOfItsName) {
  const std::string dir = temp_dir();
  write_file(dir + "/VTS_01_0.IFO", kOld);
  write_file(dir + "/vts_01_1.idx", {});
  EXPECT_EQ(platform::find_file_ignoring_case(dir + "/VTS_01_0.IFO"),
            std::optional<std::string>(dir + "/VTS_01_0.IFO"));
  const std::optional<std::string> found = platform::find_file_ignoring_case(dir + "/vts_01_0.ifo");
  ASSERT_TRUE(found);
  // Compared as files and not as strings: where the file system ignores case, the name may come
  // back as it was asked for.
  EXPECT_TRUE(platform::same_file(*found, dir + "/VTS_01_0.IFO"));
  EXPECT_FALSE(platform::find_file_ignoring_case(dir + "/VTS_01_1.IDX"));  // empty files are not found
  EXPECT_FALSE(platform::find_file_ignoring_case(dir + "/VTS_01_2.IFO"));
}

}  // namespace
}  // namespace norvix
