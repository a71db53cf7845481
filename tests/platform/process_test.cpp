// What the command line's process set-up does: staged files removed by a signal, writes beyond
// the file-size limit reported as errors, closed standard descriptors filled in. Each case runs
// in a child process of its own, since it changes the whole process.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// Runs `body` in a child; its status as waitpid gives it.
template <typename Body>
int in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

size_t entries_in(const std::string& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.path().empty() ? 0 : 1;
  return count;
}

TEST(StagedFilesOnSignals, ASignalRemovesThemAndStillEndsTheProcess) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) {
    const std::string dir = temp_dir();
    write_file(dir + "/out.bin", {'o', 'l', 'd'});
    const int status = in_child([&] {
      platform::remove_staged_files_on_signals();
      platform::ReplacingFile a(dir + "/out.bin");
      platform::StagedFile b(dir + "/other.bin");
      if (!a.start().ok() || !b.create().ok() || !a.file().write("new", 3) || entries_in(dir) != 3) ::_exit(3);
      ::raise(signal_number);
      ::_exit(4);  // not reached: the signal ends the process
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << ", status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(entries_in(dir), 1u) << "signal " << signal_number;
    EXPECT_EQ(read_file(dir + "/out.bin"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

TEST(StagedFilesOnSignals, ASignalThatIsIgnoredStaysIgnored) {
  const int status = in_child([] {
    ::signal(SIGHUP, SIG_IGN);
    platform::remove_staged_files_on_signals();
    ::raise(SIGHUP);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(CheckedWrites, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheTarget) {
  const std::string dir = temp_dir();
  write_file(dir + "/out.bin", {'o', 'l', 'd'});
  const int status = in_child([&] {
    platform::fail_writes_beyond_file_size_limit();
    constexpr rlim_t kLimit = 1000;
    struct rlimit limit {
      kLimit, kLimit
    };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    std::vector<uint8_t> bytes(5000, 1);
    platform::ReplacingFile out(dir + "/out.bin");
    if (!out.start().ok()) ::_exit(4);
    // A writer that ignores the result of its write still sees the failure at the end.
    out.file().write(bytes.data(), bytes.size());
    out.file().put_char(2);
    errno = 0;
    Status finished = out.finish();
    if (finished.ok() || errno != EFBIG) ::_exit(5);
    if (finished.error().file != dir + "/out.bin" || finished.error().what != "write failed: File too large")
      ::_exit(6);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(read_file(dir + "/out.bin"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(entries_in(dir), 1u);
}

TEST(CheckedWrites, AFullDeviceFailsTheWriteWithItsReasonWhereverTheBytesLeave) {
  // Each way buffered bytes reach the device: a large write, a seek (which writes out the
  // buffer first), a flush, and the close itself.
  struct Case {
    const char* name;
    bool (*fill)(platform::File& file);
  };
  static const uint8_t kBytes[1 << 16] = {};
  const Case cases[] = {
      {"large write", [](platform::File& f) { return f.write(kBytes, sizeof kBytes); }},
      {"seek", [](platform::File& f) { return f.write(kBytes, 10) && f.seek(0, platform::SeekOrigin::kBegin); }},
      {"flush", [](platform::File& f) { return f.put_char(1) && f.flush(); }},
      {"close", [](platform::File& f) { return f.write(kBytes, 10); }},
  };
  for (const Case& c : cases) {
    platform::File full;
    if (!full.create_write("/dev/full")) GTEST_SKIP() << "no /dev/full";
    errno = 0;
    const bool filled = c.fill(full);
    if (!filled) {
      EXPECT_EQ(errno, ENOSPC) << c.name;
      EXPECT_FALSE(full.write(kBytes, 1)) << c.name << ": a write after the failure";
    }
    errno = 0;
    Status closed = full.close_checked();
    ASSERT_FALSE(closed.ok()) << c.name;
    EXPECT_EQ(errno, ENOSPC) << c.name;
    EXPECT_EQ(closed.error().message(), "/dev/full: write failed: No space left on device") << c.name;
  }
}

// A killed run cannot tidy up; the next write to the same target removes what it left, and
// only that: a file of a process that runs, of another target, or of another pattern stays.
TEST(AbandonedStagedFiles, OnlyThoseOfAGoneProcessBesideTheTargetAreRemoved) {
  const std::string dir = temp_dir();
  const std::string target = dir + "/out.bin";
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);  // reaped: its number names no process now
  const std::string dead = std::to_string(gone), live = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  const std::string removed = target + "." + dead + "-0123abcd.partial";
  std::filesystem::create_directory(dir + "/sub");
  const std::vector<std::string> kept = {
      target + "." + live + "-0123abcd.partial",   // a process that runs
      target + "." + own + "-0123abcd.partial",    // this one
      target + "." + dead + "-0123abcd.partial1",  // other patterns
      target + "." + dead + "-0123ABCD.partial",
      target + "." + dead + "-0123abc.partial",
      target + ".x" + dead + "-0123abcd.partial",
      target + "." + dead + "0123abcd.partial",
      target + ".partial",
      dir + "/other.bin." + dead + "-0123abcd.partial",  // another target
      dir + "/sub/out.bin." + dead + "-0123abcd.partial",
  };
  write_file(target, {'o', 'l', 'd'});
  write_file(removed, {'x'});
  for (const std::string& path : kept) write_file(path, {'x'});
  // Names of the pattern that are no regular file.
  const std::string folder = target + "." + dead + "-00000000.partial";
  const std::string link = target + "." + dead + "-11111111.partial";
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(removed, link);

  const std::vector<platform::AbandonedFile> found = platform::remove_abandoned_staged_files(target);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, removed);
  EXPECT_EQ(found[0].process, static_cast<uint64_t>(gone));
  EXPECT_FALSE(std::filesystem::exists(removed));
  for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_TRUE(platform::remove_abandoned_staged_files(target).empty());
}

TEST(StandardStreams, ClosedOnesAreOpenedOnTheNullDeviceAndReported) {
  const int status = in_child([] {
    ::close(0);
    ::close(2);
    const unsigned closed = platform::open_missing_standard_streams();
    if (closed != (platform::kStdinWasClosed | platform::kStderrWasClosed)) ::_exit(3);
    char byte = 0;
    if (::fcntl(0, F_GETFD) == -1 || ::fcntl(2, F_GETFD) == -1 || ::read(0, &byte, 1) != 0) ::_exit(4);
    // A file opened now does not take the place of standard input.
    if (::open("/dev/null", O_RDONLY) < 3) ::_exit(5);
    if (platform::open_missing_standard_streams() != 0) ::_exit(6);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace norvix
#endif
