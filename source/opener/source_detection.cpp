#include "source/opener/source_detection.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/file.h"
#include "source/common/byte_view.h"
#include "source/common/program_stream.h"
#include "source/dvd/source_paths.h"
#include "source/vobsub/vobsub_index.h"
#include "source/vobsub/vobsub_source.h"

namespace norvix {
namespace {
constexpr char kGifSignature[] = "GIF8";  // GIF87a and GIF89a
constexpr uint32_t kEbmlMagic = 0x1A45DFA3;
bool is_webm(const std::string& path) {
  const size_t length = sizeof ".webm" - 1;
  return path.size() > length && path[path.size() - length] == '.' && has_extension(path, "webm");
}

// A folder that holds a disc's title sets: itself, or its VIDEO_TS subfolder.
bool holds_disc(const std::string& folder) {
  for (const std::string& where : {folder, path_in(folder, kVideoTsFolderName)}) {
    if (platform::find_file_ignoring_case(path_in(where, kVideoManagerIfoName)) ||
        platform::find_file_ignoring_case(path_in(where, title_set_ifo_name(1))) ||
        platform::find_file_ignoring_case(path_in(where, title_set_first_vob_name(1)))) {
      return true;
    }
  }
  return false;
}
}  // namespace

Result<SourceKind> detect_source_kind(const std::string& path) {
  if (platform::is_folder(path)) {
    if (holds_disc(path)) return SourceKind::kVideoTsFolder;
    return Error{path, -1, "is a folder without a disc (no VIDEO_TS.IFO, VTS_01_0.IFO or VTS_01_1.VOB in it)"};
  }
  const std::optional<int64_t> size = platform::file_size(path);
  if (!size) return Error{path, -1, "no such file"};
  if (*size == 0) return Error{path, -1, "the file is empty"};

  const std::vector<uint8_t> head = file_head(path);
  const ByteView view(head.data(), head.size());
  if (head.size() >= sizeof kGifSignature - 1 &&
      std::memcmp(head.data(), kGifSignature, sizeof kGifSignature - 1) == 0) {
    return SourceKind::kGifContainer;
  }
  if (view.contains(0, 4) && view.be32(0) == kEbmlMagic) return SourceKind::kMatroska;
  if (head_starts_with(head, kVideoManagerIdentifier) || head_starts_with(head, kTitleSetIdentifier)) {
    return SourceKind::kVideoTsFolder;
  }
  if (is_vobsub_index(view)) return SourceKind::kVobSub;
  if (view.contains(0, 4) && view.be32(0) == program_stream::kPackStartCode) {
    // A VobSub .sub is a program stream too; its index beside it tells it from a VOB.
    if (std::optional<std::string> index = platform::find_file_ignoring_case(with_extension(path, ".idx"))) {
      if (is_vobsub_index_file(*index)) return SourceKind::kVobSub;
    }
    // A .sub is meant as half of a pair: opening it says that its index is missing.
    if (has_extension(path, ".sub")) return SourceKind::kVobSub;
    return SourceKind::kVobFiles;
  }
  // Content of no kind: the extension says what the file was meant to be, and opening it
  // says what is wrong with it.
  if (has_extension(path, ".vob")) return SourceKind::kVobFiles;
  if (has_extension(path, ".gif")) return SourceKind::kGifContainer;
  if (has_extension(path, ".mkv") || has_extension(path, ".mks") || is_webm(path)) {
    return SourceKind::kMatroska;
  }
  if (has_extension(path, ".sub")) return SourceKind::kVobSub;
  if (has_extension(path, ".idx")) {
    return Error{path, -1,
                 std::string("not a VobSub index (it does not start with \"") + kVobSubSignature +
                     "\"); a title's own index is no source: give the VOB files it belongs to"};
  }
  return Error{path, -1,
               "not a subtitle source (VOB files, a VIDEO_TS folder, a GIF container, a VobSub pair or a Matroska "
               "file)"};
}

}  // namespace norvix
