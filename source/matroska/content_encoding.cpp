/*
 * Restores stored bytes by undoing a track's encodings one after another, the output of each step
 * being the input of the next; the first failure ends the work with an error at the caller's
 * offset.
 */
#include "source/matroska/content_encoding.h"

#include <zlib.h>

#include <string>

namespace norvix::matroska {
namespace {

// zlib data inflated, to at most `limit` bytes.
Result<std::vector<uint8_t>> inflate_bytes(const std::vector<uint8_t>& in, size_t limit, int64_t offset) {
  // One byte more than the limit tells a stream that ends at the limit from one that goes on.
  std::vector<uint8_t> out(limit + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return make_error("zlib could not start", offset);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const size_t produced = out.size() - z.avail_out;
  const std::string reason = z.msg != nullptr ? z.msg : "";
  inflateEnd(&z);
  // Tested before the status, since a stream cut off by the full buffer is too long, not damaged.
  // With a limit of 100 the buffer holds 101 bytes: 100 produced may pass, 101 may not.
  if (produced > limit) return make_error("the data inflates to more than " + std::to_string(limit) + " bytes", offset);
  if (status == Z_STREAM_END) {
    out.resize(produced);
    return out;
  }
  return make_error("the zlib data is damaged" + (reason.empty() ? std::string() : " (" + reason + ")"), offset);
}

}  // namespace

Result<std::vector<uint8_t>> undo_encodings(std::vector<uint8_t> bytes, const std::vector<FrameEncoding>& encodings,
                                            size_t limit, int64_t offset) {
  // If a header was stripped first and the rest then compressed, the data must be inflated before
  // the header goes back in front.
  for (auto e = encodings.rbegin(); e != encodings.rend(); ++e) {
    if (e->kind == FrameEncoding::Kind::kZlib) {
      Result<std::vector<uint8_t>> inflated = inflate_bytes(bytes, limit, offset);
      if (!inflated) return inflated.error();
      bytes = std::move(*inflated);
    } else {
      bytes.insert(bytes.begin(), e->stripped.begin(), e->stripped.end());
    }
  }
  return bytes;
}

}  // namespace norvix::matroska
