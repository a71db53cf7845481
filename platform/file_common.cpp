// The parts of File that are plain standard C and the same on every system.
#include "platform/file.h"

namespace norvix::platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void File::close() {
  if (handle_ != nullptr) {
    std::fclose(handle_);
    handle_ = nullptr;
  }
}

int64_t File::read(void* buffer, size_t length) {
  if (handle_ == nullptr) return -1;
  size_t n = std::fread(buffer, 1, length, handle_);
  if (n == 0 && std::ferror(handle_)) return -1;
  return static_cast<int64_t>(n);
}

bool File::write(const void* buffer, size_t length) {
  if (handle_ == nullptr) return false;
  return std::fwrite(buffer, 1, length, handle_) == length;
}

int File::get_char() { return handle_ == nullptr ? -1 : std::fgetc(handle_); }

bool File::put_char(int c) { return handle_ != nullptr && std::fputc(c & 0xFF, handle_) != EOF; }

bool File::flush() { return handle_ != nullptr && std::fflush(handle_) == 0; }

bool File::at_end() const { return handle_ == nullptr || std::feof(handle_) != 0; }

bool ReplacingFile::create() {
  discard();
  constexpr const char* kSuffix = ".partial";
  constexpr int kNameTries = 100;
  for (int i = 0; i < kNameTries; ++i) {
    std::string candidate = target_ + kSuffix + (i == 0 ? std::string() : std::to_string(i));
    if (file_size(candidate)) continue;  // another writer's, or left over: not ours to take
    if (!file_.create_write(candidate)) return false;
    temporary_ = candidate;
    return true;
  }
  return false;
}

bool ReplacingFile::commit() {
  if (temporary_.empty()) return false;
  const bool written = file_.flush();
  file_.close();
  if (!written || !replace_file(temporary_, target_)) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void ReplacingFile::discard() {
  file_.close();
  if (!temporary_.empty()) remove_file(temporary_);
  temporary_.clear();
}

}  // namespace norvix::platform
