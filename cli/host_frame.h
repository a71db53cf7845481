#pragma once
// A frame as the filter takes it. Raw video streams carry rows from the top; the host's bitmap
// record counts rows from the bottom, and describes a buffer stored from the top with a
// pointer to its last row and a negative pitch. So frames are read, drawn on and written in
// place, with no copy.

#include <cstdint>
#include <vector>

#include "host/host_records.h"

namespace norvix::cli {

// The system copies pipe data several times faster into page-aligned buffers than into
// buffers that start elsewhere: frames start on a page.
constexpr size_t kFrameAlignment = 4096;

class HostFrame {
 public:
  HostFrame(int32_t width, int32_t height);
  HostFrame(const HostFrame&) = delete;  // the bitmap record points into the pixels
  HostFrame& operator=(const HostFrame&) = delete;

  FrameBitmap& bitmap() { return bitmap_; }
  int32_t width() const { return bitmap_.width; }
  int32_t height() const { return bitmap_.height; }
  size_t size_bytes() const { return static_cast<size_t>(width()) * static_cast<size_t>(height()) * sizeof(uint32_t); }

  // The frame as raw video carries it: 32-bit pixels, rows from the top, no padding.
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(top_row_); }
  // Picture row y, counted from the top.
  uint32_t* row(int32_t y) { return top_row_ + static_cast<size_t>(y) * static_cast<size_t>(width()); }
  const uint32_t* row(int32_t y) const { return const_cast<HostFrame*>(this)->row(y); }

 private:
  std::vector<uint32_t> storage_;
  uint32_t* top_row_ = nullptr;
  FrameBitmap bitmap_{};
};

}  // namespace norvix::cli
