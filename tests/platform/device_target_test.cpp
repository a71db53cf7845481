// Targets that are no regular file: a device, a pipe, a socket. They are never replaced by a
// file; a writer writes them directly or refuses them, as it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#endif

namespace norvix {
namespace {
using platform::DeviceTarget;
using platform::NodeKind;
using platform::ReplacingFile;
using testing::temp_dir;

const std::vector<uint8_t> kBytes = {'n', 'e', 'w', 0, 0xFF};

size_t entries_in(const std::string& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.path().empty() ? 0 : 1;
  return count;
}

// What a write of kBytes to `target` gives: empty on success, else the error's text.
std::string write_to(const std::string& target, DeviceTarget devices) {
  ReplacingFile out(target, devices);
  Status done = out.start();
  if (done.ok()) done = out.file().write_all(kBytes.data(), kBytes.size());
  if (done.ok()) done = out.finish();
  if (done.ok()) return std::string();
  EXPECT_EQ(done.error().file, target);
  return done.error().what;
}

#ifndef _WIN32
struct DeviceCase {
  const char* name;
  std::string target;
  DeviceTarget devices;
  std::string error;  // the start of the error; empty: written
};

TEST(DeviceTargets, AreWrittenDirectlyOrRefusedAndNeverReplaced) {
  const std::string dir = temp_dir();
  const std::string null_link = dir + "/null.out", full_link = dir + "/full.out", fifo = dir + "/fifo.out";
  const std::string socket_path = dir + "/socket.out", folder = dir + "/folder.out";
  std::filesystem::create_symlink("/dev/null", null_link);
  std::filesystem::create_symlink("/dev/full", full_link);
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A socket's name is short: it lives in a folder of its own under /tmp, linked from here.
  char socket_dir[] = "/tmp/norvix-socket-XXXXXX";
  ASSERT_NE(::mkdtemp(socket_dir), nullptr);
  const std::string socket_file = std::string(socket_dir) + "/s";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_file.c_str(), socket_file.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_symlink(socket_file, socket_path);
  // A reader that does not wait, so that opening the pipe for writing does not wait either.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A terminal cannot seek: the far end of a new pseudo-terminal.
  std::string terminal;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) terminal = ::ptsname(master);

  std::vector<DeviceCase> cases = {
      {"null device, streamed", null_link, DeviceTarget::kStreamed, ""},
      {"null device, with seeks", null_link, DeviceTarget::kIfSeekable, ""},
      {"null device, files only", null_link, DeviceTarget::kRefused, "is a device, not a file"},
      {"full device", full_link, DeviceTarget::kStreamed, "write failed: No space left on device"},
      {"full device, with seeks", full_link, DeviceTarget::kIfSeekable, "write failed: No space left on device"},
      {"pipe, files only", fifo, DeviceTarget::kRefused, "is a pipe, not a file; this output is written to files"},
      {"pipe, with seeks", fifo, DeviceTarget::kIfSeekable, "is a pipe, not a file; this output is written with seeks"},
      {"pipe, streamed", fifo, DeviceTarget::kStreamed, ""},
      {"socket", socket_path, DeviceTarget::kStreamed, "is a socket, not a file"},
      {"folder", folder, DeviceTarget::kStreamed, "is a folder, not a file"},
  };
  if (!terminal.empty()) {
    cases.push_back({"terminal, with seeks", terminal, DeviceTarget::kIfSeekable, "is a device that cannot seek"});
  }
  const size_t entries = entries_in(dir);
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeKind kind = platform::node_kind(c.target);
    const std::string error = write_to(c.target, c.devices);
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_EQ(platform::node_kind(c.target), kind) << "the node was replaced";
    EXPECT_EQ(entries_in(dir), entries) << "something was left beside it";
  }
  EXPECT_TRUE(std::filesystem::is_symlink(null_link));
  EXPECT_EQ(std::filesystem::read_symlink(full_link), "/dev/full");
  EXPECT_EQ(platform::node_kind(fifo), NodeKind::kPipe);
  EXPECT_EQ(platform::node_kind(socket_path), NodeKind::kSocket);
  // What the streamed write to the pipe gave its reader.
  std::vector<uint8_t> got(kBytes.size() + 1);
  EXPECT_EQ(::read(reader, got.data(), got.size()), static_cast<ssize_t>(kBytes.size()));
  got.resize(kBytes.size());
  EXPECT_EQ(got, kBytes);
  ::close(reader);
  ::close(listener);
  std::filesystem::remove_all(socket_dir);
  if (master >= 0) ::close(master);
}

TEST(DeviceTargets, ANodeThatTakesTheTargetsNameMeanwhileIsLeftAsItIs) {
  const std::string dir = temp_dir();
  const std::string target = dir + "/out.bin";
  ReplacingFile out(target, DeviceTarget::kStreamed);
  ASSERT_TRUE(out.start().ok());
  ASSERT_TRUE(out.file().write_all(kBytes.data(), kBytes.size()).ok());
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  Status done = out.finish();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message(), target + ": is no longer a file; it was left as it is");
  EXPECT_EQ(platform::node_kind(target), NodeKind::kPipe);
  EXPECT_EQ(entries_in(dir), 1u);
}
#else
// The system's devices have names in every folder.
TEST(DeviceTargets, TheNullDeviceIsWrittenDirectlyOrRefused) {
  const std::string dir = temp_dir();
  for (const std::string& name : {std::string("NUL"), dir + "\\nul.txt", std::string("\\\\.\\NUL")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::node_kind(name), NodeKind::kCharacterDevice);
    EXPECT_EQ(write_to(name, DeviceTarget::kStreamed), "");
    EXPECT_EQ(write_to(name, DeviceTarget::kRefused).rfind("is a device, not a file", 0), 0u);
  }
  EXPECT_EQ(platform::node_kind("\\\\.\\pipe\\norvix"), NodeKind::kPipe);
  EXPECT_EQ(platform::node_kind(dir + "\\null.txt"), NodeKind::kNone);
  EXPECT_EQ(entries_in(dir), 0u);
}
#endif

}  // namespace
}  // namespace norvix
