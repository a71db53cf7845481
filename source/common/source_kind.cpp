/*
 * Tells what a file is by reading its first bytes into a vector and comparing them with fixed
 * signatures, and answers two fixed questions about each kind.
 */
#include "source/common/source_kind.h"

#include <cstring>
#include <vector>

#include "platform/file.h"
#include "source/common/byte_view.h"

namespace norvix {
namespace {
// Enough for every signature the kinds are told by.
constexpr size_t kHeadSize = 64;
}  // namespace

std::vector<uint8_t> file_head(const std::string& path) {
  std::vector<uint8_t> head(kHeadSize);
  platform::File file;
  // A file that fails to open counts as zero bytes read, so the caller gets an empty head and no
  // separate error.
  const int64_t got = file.open_read(path) ? file.read(head.data(), head.size()) : 0;
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

bool head_starts_with(const std::vector<uint8_t>& head, const char* text) {
  const size_t length = std::strlen(text);
  // The length test comes first: it keeps memcmp inside a head shorter than the signature, the
  // empty one included.
  return head.size() >= length && std::memcmp(head.data(), text, length) == 0;
}

const char* source_kind_name(SourceKind kind) {
  switch (kind) {
    case SourceKind::kVobFiles:
      return "VOB files";
    case SourceKind::kVideoTsFolder:
      return "VIDEO_TS folder";
    case SourceKind::kGifContainer:
      return "GIF container";
    case SourceKind::kVobSub:
      return "VobSub pair";
    case SourceKind::kMatroska:
      return "Matroska file";
  }
  // Reached only by a value outside the enumerators.
  return "source";
}

char disc_ifo_kind(const std::string& path) {
  const std::vector<uint8_t> head = file_head(path);
  if (head_starts_with(head, kVideoManagerIdentifier)) return 'M';
  if (head_starts_with(head, kTitleSetIdentifier)) return 'T';
  return 0;
}

bool carries_own_timing(SourceKind kind) {
  return kind == SourceKind::kGifContainer || kind == SourceKind::kVobSub || kind == SourceKind::kMatroska;
}

}  // namespace norvix
