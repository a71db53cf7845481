/*
 * Lays out one 32-bit frame in oversized storage so that its top row is aligned, then describes it
 * to the filter from the bottom up.
 */
#include "cli/host_frame.h"

#include <memory>

namespace norvix::cli {

HostFrame::HostFrame(int32_t width, int32_t height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The spare 4096 / 4 = 1024 pixels let std::align move the start forward.
  storage_.resize(pixels + kFrameAlignment / sizeof(uint32_t));
  void* start = storage_.data();
  size_t room = storage_.size() * sizeof(uint32_t);
  top_row_ = static_cast<uint32_t*>(std::align(kFrameAlignment, pixels * sizeof(uint32_t), start, room));
  bitmap_.width = width;
  bitmap_.height = height;
  bitmap_.data = row(height - 1);  // the record's first row is the picture's last
  // In bytes: a width of 720 gives -2880.
  bitmap_.pitch = -width * static_cast<int32_t>(sizeof(uint32_t));
}

}  // namespace norvix::cli
