#include "source/matroska/lacing.h"

#include "source/matroska/ebml_reader.h"
#include "source/matroska/matroska_ids.h"

namespace norvix::matroska {
namespace {

constexpr uint8_t kXiphGoesOn = 0xFF;

Error broken() { return make_error("the block's lace sizes do not fit it"); }

}  // namespace

Result<Laces> split_laces(ByteView data, uint8_t lacing) {
  Laces laces;
  if (data.size() > UINT32_MAX) return make_error("a block too large for its frames");
  if (lacing == kLacingNone) {
    laces.sizes.push_back(static_cast<uint32_t>(data.size()));
    return laces;
  }
  if (data.empty()) return make_error("a laced block without its lace count");
  const size_t count = size_t{data.u8(0)} + 1;
  size_t p = 1;
  laces.sizes.reserve(count);
  if (lacing == kLacingFixed) {
    const size_t rest = data.size() - p;
    if (rest % count != 0) return broken();
    laces.first_at = p;
    laces.sizes.assign(count, static_cast<uint32_t>(rest / count));
    return laces;
  }
  // Every size but the last is given; each, and their sum, must fit what the block holds.
  size_t sum = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t lace = 0;
    if (lacing == kLacingXiph) {
      uint8_t b = 0;
      do {
        if (p >= data.size()) return broken();
        b = data.u8(p++);
        lace += b;
        if (lace > data.size()) return broken();
      } while (b == kXiphGoesOn);
    } else if (lacing == kLacingEbml) {
      ebml::Vint v;
      if (!ebml::read_vint(data.sub(p, ebml::kMaxSizeLength), ebml::kMaxSizeLength, &v)) return broken();
      p += static_cast<size_t>(v.length);
      if (i == 0) {
        if (v.value > data.size()) return broken();
        lace = static_cast<size_t>(v.value);
      } else {
        const int64_t next = static_cast<int64_t>(laces.sizes.back()) + ebml::vint_signed(v);
        if (next < 0 || static_cast<uint64_t>(next) > data.size()) return broken();
        lace = static_cast<size_t>(next);
      }
    } else {
      return make_error("lacing " + std::to_string(lacing) + " is no lacing");
    }
    if (lace > data.size() - sum) return broken();
    sum += lace;
    laces.sizes.push_back(static_cast<uint32_t>(lace));
  }
  if (p > data.size() || sum > data.size() - p) return broken();
  laces.first_at = p;
  laces.sizes.push_back(static_cast<uint32_t>(data.size() - p - sum));
  return laces;
}

}  // namespace norvix::matroska
