// The parts of File and of the staged files that are plain standard C and the same on every
// system.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/file.h"
#include "platform/staging_support.h"

namespace norvix::platform {
namespace {
constexpr const char* kWriteFailed = "write failed";
constexpr const char* kStagedSuffix = ".partial";
// Names are random; a clash means another run picked the same one at the same time, or a
// killed run left it. A few tries always find a free one.
constexpr int kNameTries = 100;
constexpr int kNameDigits = 8;

// splitmix64: spreads the bits of a counter over the whole word.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// "TARGET.PID-XXXXXXXX.partial": the process in the name tells whose it is, the random part
// keeps two writers of one process and a leftover of a killed run apart.
std::string staged_name(const std::string& target) {
  // The counter separates two calls that read the same clock value, and the process number in the
  // high half separates two processes whose counters stand at the same value.
  static std::atomic<uint64_t> counter{0};
  const uint64_t clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t random = mix(clock ^ mix(counter.fetch_add(1) ^ (detail::process_number() << 32)));
  char digits[kNameDigits + 1];
  static const char kHex[] = "0123456789abcdef";
  // Takes the low 32 bits, lowest digit first: a value ending in 1234abcd gives "dcba4321". The
  // digits must stay lower case, since staging_process accepts no others.
  for (int i = 0; i < kNameDigits; ++i) digits[i] = kHex[(random >> (4 * i)) & 0xF];
  digits[kNameDigits] = '\0';
  return target + "." + std::to_string(detail::process_number()) + "-" + digits + kStagedSuffix;
}

// The folder a file is created in, as the user wrote it.
std::string folder_of(const std::string& path) {
  // Both separators count: "out/a.bin" gives "out", "/a.bin" gives "/" and a bare "a.bin" gives
  // ".", so the result is never empty.
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process of a staged name's part after the target's name, ".PID-XXXXXXXX.partial"; 0 for
// anything else.
uint64_t staging_process(const std::string& rest) {
  constexpr size_t kMaxPidDigits = 10;  // 32 bits
  const std::string suffix = kStagedSuffix;
  // The shortest valid text is a dot, one digit, a dash, the random digits and the suffix.
  // Checking this first keeps the subtractions below from wrapping around.
  if (rest.size() < 1 + 1 + 1 + kNameDigits + suffix.size() || rest[0] != '.') return 0;
  if (rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
  // Counted from the end, because the process number varies in length. For
  // ".1234-0a1b2c3d.partial", 22 characters, this is 22 - 8 - 8 - 1 = 5, which leaves four digits
  // between dot and dash.
  const size_t dash = rest.size() - suffix.size() - kNameDigits - 1;
  if (rest[dash] != '-' || dash - 1 > kMaxPidDigits) return 0;
  for (size_t i = dash + 1; i < dash + 1 + kNameDigits; ++i) {
    const char c = rest[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  uint64_t process = 0;
  for (size_t i = 1; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    process = process * 10 + static_cast<uint64_t>(rest[i] - '0');
  }
  return process;
}
}  // namespace

std::string error_text(int code) { return std::strerror(code); }

// Looks beside the target for regular files named like it, reads the process out of each name and
// removes those whose process no longer runs. The result lists only files that were really
// removed; one that cannot be deleted is passed over silently.
std::vector<AbandonedFile> remove_abandoned_staged_files(const std::string& target) {
  std::vector<AbandonedFile> removed;
  const NodeKind kind = node_kind(target);
  if (kind != NodeKind::kNone && kind != NodeKind::kFile) return removed;
  const std::string name = name_of(target);
  if (name.empty()) return removed;
  for (const std::string& found : detail::files_named_like(folder_of(target), name + ".")) {
    const uint64_t process = staging_process(found.substr(name.size()));
    // 0 marks a name of some other shape. This process's own files are skipped because they may
    // still be in use.
    if (process == 0 || process == detail::process_number() || !detail::process_is_gone(process)) continue;
    // Built from the target rather than from folder_of, so a bare "a.bin" does not come back with
    // "./" in front.
    const std::string path = target + found.substr(name.size());
    if (remove_file(path)) removed.push_back(AbandonedFile{path, process});
  }
  return removed;
}

// The stream held so far is closed unchecked, then the other File's stream and failure move in.
// The other handle becomes null so that only one File ever closes the stream.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    failure_ = std::move(other.failure_);
    failure_code_ = other.failure_code_;
    other.handle_ = nullptr;
  }
  return *this;
}

// Takes over the stream and forgets any failure of the previous one. A null handle is allowed: the
// File then counts as not open but still knows the path.
bool File::adopt(std::FILE* handle, const std::string& path) {
  close();
  handle_ = handle;
  path_ = path;
  failure_.clear();
  failure_code_ = 0;
  return handle_ != nullptr;
}

// Keeps the first failure and ignores later ones, which are often only its consequences. The code
// and the text are set together, and a code of 0 becomes EIO so that a failure always has a
// reason. It returns false so that callers can return it directly.
bool File::fail(const char* action, int code) {
  if (failure_.empty()) {
    failure_code_ = code != 0 ? code : EIO;
    failure_ = std::string(action) + ": " + error_text(failure_code_);
  }
  return refuse();
}

// Sets errno to the stored failure, or to EBADF when there is none because the file was simply not
// open.
bool File::refuse() const {
  errno = failure_code_ != 0 ? failure_code_ : EBADF;
  return false;
}

// Called right after a failed seek, while errno still holds its reason. A plain bad seek leaves
// failure_ alone, so the file can still be written; only a failed write becomes permanent.
bool File::seek_failed() {
  const int code = errno;
  // A seek first writes out what is buffered: when that fails, a write failed.
  if (std::ferror(handle_)) return fail(kWriteFailed, code);
  errno = code;
  return false;
}

// Drops the result of fclose, so a write error that shows up only here is lost. Written files
// whose content matters go through close_checked.
void File::close() {
  if (handle_ != nullptr) {
    std::fclose(handle_);
    handle_ = nullptr;
  }
}

// Writes out the buffer, has the system store the data, then closes, and reports the first thing
// that went wrong at any time since the file was opened. The order matters: sync covers only what
// has already left the stream's buffer.
Status File::close_checked() {
  if (handle_ == nullptr) return failure_.empty() ? Status(Error{path_, -1, "the file is not open"}) : status();
  if (failure_.empty()) {
    errno = 0;
    // The error flag stays set from an earlier failed call, even when this flush has nothing left
    // to write.
    if (std::fflush(handle_) != 0 || std::ferror(handle_)) {
      fail(kWriteFailed, errno);
    } else if (!sync()) {
      fail("cannot store the file", errno);
    }
  }
  errno = 0;
  // The stream is gone after fclose even when it fails, so the handle is cleared either way.
  if (std::fclose(handle_) != 0) fail(kWriteFailed, errno);
  handle_ = nullptr;
  if (failure_code_ != 0) errno = failure_code_;
  return status();
}

Status File::status() const {
  if (failure_.empty()) return success();
  return Error{path_, -1, failure_};
}

// Returns 0 at the end of the file and -1 on an error. If an error strikes after some bytes, those
// bytes are returned; the flag stays set, so a later read that gets nothing returns -1.
int64_t File::read(void* buffer, size_t length) {
  if (handle_ == nullptr) return -1;
  size_t n = std::fread(buffer, 1, length, handle_);
  if (n == 0 && std::ferror(handle_)) return -1;
  return static_cast<int64_t>(n);
}

bool File::write(const void* buffer, size_t length) {
  // After one failure nothing more is written, so no later data can land behind a gap.
  if (handle_ == nullptr || !failure_.empty()) return refuse();
  errno = 0;
  if (std::fwrite(buffer, 1, length, handle_) != length) return fail(kWriteFailed, errno);
  return true;
}

Status File::write_all(const void* buffer, size_t length) {
  if (handle_ == nullptr) return Error{path_, -1, "the file is not open"};
  // The result can be ignored here because a failed write leaves its reason in failure_, which
  // status() turns into the error.
  write(buffer, length);
  return status();
}

int File::get_char() { return handle_ == nullptr ? -1 : std::fgetc(handle_); }

bool File::put_char(int c) {
  if (handle_ == nullptr || !failure_.empty()) return refuse();
  errno = 0;
  if (std::fputc(c & 0xFF, handle_) == EOF) return fail(kWriteFailed, errno);
  return true;
}

bool File::flush() {
  if (handle_ == nullptr || !failure_.empty()) return refuse();
  errno = 0;
  if (std::fflush(handle_) != 0) return fail(kWriteFailed, errno);
  return true;
}

bool File::at_end() const { return handle_ == nullptr || std::feof(handle_) != 0; }

// Decides from the kind of node alone, without opening anything. A missing target passes, since it
// will be created. A character device also passes under kIfSeekable; whether it really seeks is
// tested by StagedFile::create once it is open.
Status check_target(const std::string& target, DeviceTarget devices) {
  auto refuse = [&target](const char* kind, const char* reason) {
    errno = EINVAL;
    return Status(Error{target, -1, std::string("is ") + kind + ", not a file; " + reason});
  };
  switch (node_kind(target)) {
    case NodeKind::kNone:
    case NodeKind::kFile:
      return success();
    case NodeKind::kFolder:
      errno = EISDIR;
      return Error{target, -1, "is a folder, not a file"};
    case NodeKind::kBlockDevice:
      return refuse("a block device", "it is never written over");
    case NodeKind::kSocket:
      return refuse("a socket", "nothing is written to it");
    case NodeKind::kCharacterDevice:
      if (devices == DeviceTarget::kRefused) return refuse("a device", "this output is written to files only");
      return success();
    case NodeKind::kPipe:
      if (devices == DeviceTarget::kRefused) return refuse("a pipe", "this output is written to files only");
      // Opening a pipe waits for its reader: one that cannot take seeks is refused unopened.
      if (devices == DeviceTarget::kIfSeekable)
        return refuse("a pipe", "this output is written with seeks, which a pipe cannot take");
      return success();
  }
  return success();
}

// Normally creates a new file beside the target and remembers its name until move_to_target or
// remove. A character device or pipe is opened directly instead, because a rename would replace
// the node rather than write to it. With a null file only the staged name is kept, and devices are
// refused.
Status StagedFile::create(File* file) {
  remove();
  NORVIX_TRY(check_target(target_, file != nullptr ? devices_ : DeviceTarget::kRefused));
  const NodeKind kind = node_kind(target_);
  if (kind == NodeKind::kCharacterDevice || kind == NodeKind::kPipe) {
    if (Status opened = file->create_write(target_); !opened.ok()) {
      // Building the error may change errno, so it is saved and put back for the caller.
      const int code = errno;
      Error error{target_, -1, opened.error().what};
      errno = code;
      return error;
    }
    // Moving by 0 from the current position changes nothing but fails where seeking is impossible.
    if (devices_ == DeviceTarget::kIfSeekable && !file->seek(0, SeekOrigin::kCurrent)) {
      file->close();
      errno = ESPIPE;
      return Error{target_, -1, "is a device that cannot seek, not a file; this output is written with seeks"};
    }
    direct_ = true;
    return success();
  }
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = staged_name(target_);
    // Noted before it exists, so that no signal finds it created but unknown.
    slot_ = detail::track_staged_file(name);
    File empty;
    bool exists = false;
    Status made = (file != nullptr ? *file : empty).create_new(name, &exists);
    if (made.ok()) {
      path_ = name;
      return success();
    }
    const int code = errno;
    detail::untrack_staged_file(slot_);
    slot_ = -1;
    // Only a name clash is worth another try. Any other reason, such as a folder without write
    // permission, would fail the same way each time.
    if (!exists) {
      errno = code;
      return Error{target_, -1, "cannot create a file in " + folder_of(target_) + ": " + made.error().what};
    }
  }
  errno = EEXIST;
  return Error{target_, -1, "no free name for a file beside it after " + std::to_string(kNameTries) + " tries"};
}

// The file must be closed before this call, so that all its data is in place when it takes the
// target's name. A failure removes the staged file and leaves the target as it was.
Status StagedFile::move_to_target() {
  // The data already went straight to the device or pipe, so there is nothing to move.
  if (direct_) {
    direct_ = false;
    return success();
  }
  if (path_.empty()) return Error{target_, -1, "nothing was written"};
  // A folder, a device or a pipe that took the target's name while the file was written is never
  // replaced.
  if (const NodeKind now = node_kind(target_); now != NodeKind::kNone && now != NodeKind::kFile) {
    remove();
    errno = EEXIST;
    return Error{target_, -1, "is no longer a file; it was left as it is"};
  }
  Status moved = detail::move_file_over(path_, target_);
  if (!moved.ok()) {
    const int code = errno;
    remove();
    errno = code;
    return Error{target_, -1, "cannot replace it: " + moved.error().what};
  }
  // Untracked only after the move: a signal in between merely tries to delete a name that no
  // longer exists.
  detail::untrack_staged_file(slot_);
  slot_ = -1;
  path_.clear();
  return success();
}

void StagedFile::remove() {
  direct_ = false;
  if (path_.empty()) return;
  // Deleted before it is untracked, so that a signal at this point still finds the file in the
  // list.
  remove_file(path_);
  detail::untrack_staged_file(slot_);
  slot_ = -1;
  path_.clear();
}

Status ReplacingFile::start() {
  discard();
  failure_.reset();
  Status made = staged_.create(&file_);
  if (!made.ok()) failure_ = made.error();
  return made;
}

// Closes the file with all checks, moves it to the target and reports errors under the target's
// name, since the user never chose the staged one. A failure is kept for status().
Status ReplacingFile::finish() {
  Status result = success();
  int code = 0;
  if (!file_.is_open()) {
    result = failure_ ? Status(*failure_) : Status(Error{staged_.target(), -1, "nothing was written"});
    code = EBADF;
  } else if (Status closed = file_.close_checked(); !closed.ok()) {
    result = Error{staged_.target(), -1, closed.error().what};
    code = errno;
  } else {
    result = staged_.move_to_target();
    code = errno;
  }
  // After a successful move the staged path is empty and this deletes nothing; after a failure it
  // clears away what is left. It may change errno, which is why code was saved.
  discard();
  if (!result.ok()) {
    failure_ = result.error();
    errno = code;
  }
  return result;
}

void ReplacingFile::discard() {
  file_.close();
  staged_.remove();
}

// Checks and closes both files before it touches either target, so a full disk found while closing
// the second leaves both old files in place. Both objects end up with the same failure.
Status finish_together(ReplacingFile& first, ReplacingFile& second) {
  ReplacingFile* both[] = {&first, &second};
  Status result = success();
  int code = 0;
  for (ReplacingFile* file : both) {
    if (!result.ok()) break;
    if (!file->file_.is_open()) {
      result =
          file->failure_ ? Status(*file->failure_) : Status(Error{file->staged_.target(), -1, "nothing was written"});
      code = EBADF;
    } else if (Status closed = file->file_.close_checked(); !closed.ok()) {
      result = Error{file->staged_.target(), -1, closed.error().what};
      code = errno;
    }
  }
  if (result.ok()) {
    // Blocks the cleanup signals across all the moves, so that none of them ends the process with
    // only one target replaced.
    detail::CleanupSignalsHeld held;
    // The first target's old file steps aside under a name of its own, so that it can come
    // back if the second move fails.
    const std::string& first_target = first.staged_.target();
    std::string aside;
    // Tests whether there is a size at all, not its value: an old file of 0 bytes is set aside
    // too.
    if (file_size(first_target)) {
      aside = staged_name(first_target);
      if (Status moved = detail::move_file_over(first_target, aside); !moved.ok()) {
        code = errno;
        result = Error{first_target, -1, "cannot replace it: " + moved.error().what};
        aside.clear();
      }
    }
    if (result.ok()) result = first.staged_.move_to_target();
    if (result.ok()) {
      result = second.staged_.move_to_target();
      if (!result.ok()) {
        code = errno;
        // The new first file goes again and the old one comes back.
        if (!aside.empty()) {
          static_cast<void>(detail::move_file_over(aside, first_target));
        } else {
          remove_file(first_target);
        }
        aside.clear();
      }
    } else {
      code = errno;
      if (!aside.empty()) static_cast<void>(detail::move_file_over(aside, first_target));
      aside.clear();
    }
    // The name is still set only when both moves worked, because each failure path clears it. The
    // old file is thus deleted last.
    if (!aside.empty()) remove_file(aside);
  }
  first.discard();
  second.discard();
  if (!result.ok()) {
    first.failure_ = result.error();
    second.failure_ = result.error();
    errno = code;
  }
  return result;
}

// A failure of start or finish comes first. While writing is under way, the answer comes from the
// open file, renamed to the target.
Status ReplacingFile::status() const {
  if (failure_) return *failure_;
  Status written = file_.status();
  if (!written.ok()) return Error{staged_.target(), -1, written.error().what};
  return success();
}

}  // namespace norvix::platform
