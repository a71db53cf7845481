#pragma once
// What a source path is, told by its content where its extension is ambiguous: a VobSub
// index and a title's own index share ".idx", a VobSub ".sub" and a VOB are both MPEG program
// streams, and a folder holds a disc.

#include <string>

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

// The first line of a VobSub index as the tools write it (readers take any version).
constexpr const char* kVobSubFirstLine = "# VobSub index file, v7 (do not modify this line!)";

// What `path` is: a folder holding a disc's IFO files (or a VIDEO_TS folder) or one of those
// IFO files (by their identifiers DVDVIDEO-VMG and DVDVIDEO-VTS), a GIF container
// ("GIF8"), a Matroska file (its EBML header), a VobSub index (its first line, as
// is_vobsub_index_file reads it: never a title's own index, whatever its name), a program
// stream (a VobSub .sub when a VobSub index of its name lies beside it, else a VOB file).
// A file whose content says none of these is taken by its extension (.vob, .gif, .mkv, .mks,
// .webm, .sub), for the opening to say what is wrong with it. The error names the path: no
// such file, an empty file, a title's own index, or a file of no kind above.
Result<SourceKind> detect_source_kind(const std::string& path);

}  // namespace norvix
