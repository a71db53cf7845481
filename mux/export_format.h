#pragma once
// The files an export can write, and how a chosen name tells which.

#include <optional>
#include <string>

namespace norvix::mux {

enum class ExportFormat {
  kGif,       // the GIF container, Norvix's own
  kVobSub,    // NAME.idx + NAME.sub
  kMatroska,  // .mks / .mkv: S_VOBSUB tracks, no video
  // Text read from the pictures by OCR: written only by the Linux command built with the
  // recogniser (libtesseract); the filter and the other builds refuse them.
  kSrt,     // .srt
  kWebVtt,  // .vtt
  kAss,     // .ass
};

// SRT, WebVTT or ASS: text, not pictures.
bool is_text_format(ExportFormat format);
// Why a build without the recogniser writes no text, in one line.
constexpr const char* kTextExportUnavailable =
    "text export (SRT, WebVTT, ASS) reads the pictures by OCR, which only the Linux build of norvix with "
    "libtesseract does";

// The format a file name asks for by its extension, letter case disregarded: .gif; .idx or
// .sub; .mks or .mkv; .srt, .vtt, .ass. Nothing for any other name.
std::optional<ExportFormat> format_of_name(const std::string& path);
// "gif", "vobsub", "mkv", "srt", "vtt", "ass" as a command line writes them; nothing for another word.
std::optional<ExportFormat> format_named(const std::string& word);
// "GIF container", "VobSub", "Matroska", "SRT", "WebVTT", "ASS": for messages.
const char* format_title(ExportFormat format);

// The files an export to `path` in `format` writes: the path itself, or for VobSub the .idx
// and the .sub of the name without its .idx or .sub (a name with neither gets both added).
struct ExportTargets {
  std::string main;  // the GIF, the Matroska file, or the .idx
  std::string data;  // the .sub of a VobSub pair; empty for the others
};
ExportTargets export_targets(const std::string& path, ExportFormat format);

}  // namespace norvix::mux
