#include "cli/host_frame.h"

#include <cstring>

namespace norvix::cli {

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
