/*
 * Maps file names and command words to export formats, and a chosen format back to the files it
 * writes. Both lookups lower-case their input and scan a small constant table, so a new spelling
 * needs only a table row. The output names are derived separately: only VobSub turns one path into
 * two, and it reuses the same extension parsing as the name lookup.
 */
#include "mux/export_format.h"

#include <cctype>

namespace norvix::mux {
namespace {

struct NamedFormat {
  const char* extension;  // with its dot, lower case
  ExportFormat format;
};
constexpr NamedFormat kExtensions[] = {
    {".gif", ExportFormat::kGif},      {".idx", ExportFormat::kVobSub},   {".sub", ExportFormat::kVobSub},
    {".mks", ExportFormat::kMatroska}, {".mkv", ExportFormat::kMatroska}, {".srt", ExportFormat::kSrt},
    {".vtt", ExportFormat::kWebVtt},   {".ass", ExportFormat::kAss},
};
// Here the extension field holds a bare word without a dot, so ".gif" is not found in this table.
constexpr NamedFormat kWords[] = {
    {"gif", ExportFormat::kGif},      {"vobsub", ExportFormat::kVobSub},     {"mkv", ExportFormat::kMatroska},
    {"mks", ExportFormat::kMatroska}, {"matroska", ExportFormat::kMatroska}, {"srt", ExportFormat::kSrt},
    {"vtt", ExportFormat::kWebVtt},   {"webvtt", ExportFormat::kWebVtt},     {"ass", ExportFormat::kAss},
};
constexpr size_t kExtensionSize = 4;

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
  // 0x7F.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The extension of the last component, lower case, with its dot; empty without one.
std::string extension_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot before the last separator belongs to a directory: "disc.v2/movie" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return lower(path.substr(dot));
}

}  // namespace

std::optional<ExportFormat> format_of_name(const std::string& path) {
  const std::string extension = extension_of(path);
  for (const NamedFormat& entry : kExtensions) {
    if (extension == entry.extension) return entry.format;
  }
  return std::nullopt;
}

std::optional<ExportFormat> format_named(const std::string& word) {
  const std::string wanted = lower(word);
  for (const NamedFormat& entry : kWords) {
    if (wanted == entry.extension) return entry.format;
  }
  return std::nullopt;
}

const char* format_title(ExportFormat format) {
  switch (format) {
    case ExportFormat::kGif:
      return "GIF container";
    case ExportFormat::kVobSub:
      return "VobSub";
    case ExportFormat::kMatroska:
      return "Matroska";
    case ExportFormat::kSrt:
      return "SRT";
    case ExportFormat::kWebVtt:
      return "WebVTT";
    case ExportFormat::kAss:
      return "ASS";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

bool is_text_format(ExportFormat format) {
  return format == ExportFormat::kSrt || format == ExportFormat::kWebVtt || format == ExportFormat::kAss;
}

ExportTargets export_targets(const std::string& path, ExportFormat format) {
  // The path is kept as given, with no extension checked or added.
  if (format != ExportFormat::kVobSub) return ExportTargets{path, std::string()};
  const std::string extension = extension_of(path);
  // The pair keeps the letter case the user gave the extension.
  const bool paired = extension == ".idx" || extension == ".sub";
  // A match guarantees at least four characters, so the subtraction cannot wrap; "a.srt" is no
  // match and becomes "a.srt.idx" and "a.srt.sub".
  const std::string base = paired ? path.substr(0, path.size() - kExtensionSize) : path;
  // The last letter alone decides for both names: "A.SUB" gives "A.IDX" and "A.SUB", while "A.Sub"
  // gives "A.idx" and "A.sub".
  const bool upper = paired && std::isupper(static_cast<unsigned char>(path[path.size() - 1])) != 0;
  return ExportTargets{base + (upper ? ".IDX" : ".idx"), base + (upper ? ".SUB" : ".sub")};
}

}  // namespace norvix::mux
