#pragma once
// How a Matroska track stores its frames and its CodecPrivate: compressed by zlib or with a
// header stripped (the bytes every frame starts with, kept once in the track entry), the
// encodings undone in the reverse order of their application.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/result.h"

namespace norvix {

struct FrameEncoding {
  enum class Kind { kZlib, kHeaderStripping };
  Kind kind = Kind::kZlib;
  std::vector<uint8_t> stripped;  // header stripping: the bytes to put back in front
};

namespace matroska {

// `bytes` as they were before `encodings` (in the order applied) were applied to them. zlib
// data that inflates to more than `limit` bytes, or is damaged, is an error at `offset`.
Result<std::vector<uint8_t>> undo_encodings(std::vector<uint8_t> bytes, const std::vector<FrameEncoding>& encodings,
                                            size_t limit, int64_t offset);

}  // namespace matroska
}  // namespace norvix
