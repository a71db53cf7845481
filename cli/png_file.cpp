#include "cli/png_file.h"

#include <png.h>

#include "platform/file.h"

namespace norvix::cli {
namespace {
constexpr int kBytesPerPixel = 4;
}

Status write_png_file(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  const png_int_32 row_stride = width * kBytesPerPixel;

  // The simplified interface sizes the memory first, then encodes into it.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), row_stride, nullptr)) {
    return Error{path, -1, std::string("the picture cannot be encoded (") + image.message + ")"};
  }
  std::vector<uint8_t> encoded(size);
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rgba.data(), row_stride, nullptr)) {
    return Error{path, -1, std::string("the picture cannot be encoded (") + image.message + ")"};
  }

  // A device or a pipe gets the picture directly.
  platform::ReplacingFile out(path, platform::DeviceTarget::kStreamed);
  Status written = out.start();
  if (written.ok()) written = out.file().write_all(encoded.data(), size);
  if (written.ok()) written = out.finish();
  // The reason names the target, not the staged file beside it.
  if (!written.ok()) return Error{path, -1, written.error().what};
  return success();
}

}  // namespace norvix::cli
