#pragma once
// What a source path is, told by its content where its extension is ambiguous: a VobSub
// index and a title's own index share ".idx", a VobSub ".sub" and a VOB are both MPEG program
// streams, and a folder holds a disc.

#include <string>

#include "platform/result.h"
#include "source/common/source_kind.h"

namespace norvix {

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
