#pragma once
// A frame as the filter takes it: rows stored bottom-up at a positive pitch, as the host's
// bitmap record describes them. Raw video streams carry rows top-down, so frames are turned
// over on the way in and out. (The record could describe a top-down buffer in place with a
// negative pitch, but the overlay accepts only pitches of at least a row, so the CLI hands
// it the layout every host uses.)

#include <cstdint>
#include <vector>

#include "host/host_records.h"

namespace norvix::cli {

// The system copies pipe data several times faster into page-aligned buffers than into
// buffers that start elsewhere: frames read or written whole start on a page.
constexpr size_t kFrameAlignment = 4096;
// A page-aligned buffer of `bytes` inside `storage`.
uint8_t* aligned_frame_buffer(std::vector<uint8_t>& storage, size_t bytes);

class HostFrame {
 public:
  HostFrame(int32_t width, int32_t height);
  HostFrame(const HostFrame&) = delete;  // the bitmap record points into the pixels
  HostFrame& operator=(const HostFrame&) = delete;

  FrameBitmap& bitmap() { return bitmap_; }
  int32_t width() const { return bitmap_.width; }
  int32_t height() const { return bitmap_.height; }
  size_t size_bytes() const { return pixels_.size() * sizeof(uint32_t); }

  // Picture row y, counted from the top.
  uint32_t* row(int32_t y) { return bitmap_.data + static_cast<size_t>(height() - 1 - y) * static_cast<size_t>(width()); }
  const uint32_t* row(int32_t y) const { return const_cast<HostFrame*>(this)->row(y); }

  // Copies a frame of rows from the top (32-bit pixels, no padding) in or out.
  void load_top_down(const uint8_t* frame);
  void store_top_down(uint8_t* frame) const;

 private:
  std::vector<uint32_t> pixels_;
  FrameBitmap bitmap_{};
};

}  // namespace norvix::cli
