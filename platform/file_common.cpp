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

}  // namespace norvix::platform
