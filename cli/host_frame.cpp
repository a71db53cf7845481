#include "cli/host_frame.h"

#include <cstring>
#include <memory>

namespace norvix::cli {

uint8_t* aligned_frame_buffer(std::vector<uint8_t>& storage, size_t bytes) {
  storage.resize(bytes + kFrameAlignment);
  void* start = storage.data();
  size_t room = storage.size();
  return static_cast<uint8_t*>(std::align(kFrameAlignment, bytes, start, room));
}

HostFrame::HostFrame(int32_t width, int32_t height)
    : pixels_(static_cast<size_t>(width) * static_cast<size_t>(height)) {
  bitmap_.data = pixels_.data();
  bitmap_.width = width;
  bitmap_.height = height;
  bitmap_.pitch = width * static_cast<int32_t>(sizeof(uint32_t));
}

void HostFrame::load_top_down(const uint8_t* frame) {
  const size_t row_bytes = static_cast<size_t>(width()) * sizeof(uint32_t);
  for (int32_t y = 0; y < height(); ++y) std::memcpy(row(y), frame + static_cast<size_t>(y) * row_bytes, row_bytes);
}

void HostFrame::store_top_down(uint8_t* frame) const {
  const size_t row_bytes = static_cast<size_t>(width()) * sizeof(uint32_t);
  for (int32_t y = 0; y < height(); ++y) std::memcpy(frame + static_cast<size_t>(y) * row_bytes, row(y), row_bytes);
}

}  // namespace norvix::cli
