#pragma once
// The kinds of subtitle source, and the signatures that tell a disc's IFO files and a VobSub
// index apart (what each kind's own file is told by is source/opener/source_detection.h's).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace norvix {

enum class SourceKind {
  kVobFiles,       // VOB files of a title, with the title set's IFO and the index beside them
  kVideoTsFolder,  // a VIDEO_TS folder (or one of its IFO files): the VOB files of a title
  kGifContainer,   // a GIF container as the export writes it
  kVobSub,         // a VobSub pair: NAME.idx (text: palette, languages, times) and NAME.sub
  kMatroska,       // a Matroska file (.mkv, .mks, .webm) with S_VOBSUB tracks
};

// "VOB files", "VIDEO_TS folder", "GIF container", "VobSub pair", "Matroska file".
const char* source_kind_name(SourceKind kind);

// Whether the kind's units carry their own times, so that it has no index to build.
bool carries_own_timing(SourceKind kind);

// The identifiers at the start of a disc's IFO files: the video manager's (VIDEO_TS.IFO) and
// a title set's (VTS_NN_0.IFO).
constexpr const char* kVideoManagerIdentifier = "DVDVIDEO-VMG";
constexpr const char* kTitleSetIdentifier = "DVDVIDEO-VTS";
// Which of the two `path` starts with: 'M', 'T', or 0 for neither.
char disc_ifo_kind(const std::string& path);

// The first bytes of the file at `path` (at most enough for every signature the kinds are told
// by), fewer when it is shorter, none when it cannot be read.
std::vector<uint8_t> file_head(const std::string& path);
// Whether `head` starts with the bytes of `text`.
bool head_starts_with(const std::vector<uint8_t>& head, const char* text);

// The first line of a VobSub index as the tools write it (readers take any version).
constexpr const char* kVobSubFirstLine = "# VobSub index file, v7 (do not modify this line!)";

}  // namespace norvix
