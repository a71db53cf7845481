// norvix units: every subpicture unit of one stream, as the filter decodes it.
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/source_loader.h"
#include "source/common/unit_times.h"

namespace norvix::cli {
namespace {
struct UnitsOptions {
  bool json = false;
  bool forced_only = false;
  SourceOptions source;
};

// One unit of the JSON listing, laid out as it always was (keys in order, two spaces per level,
// one value per line) but written as it is found: the listing of a million units is never held.
struct JsonUnit {
  size_t index = 0;
  long long start_ms = 0;
  long long start_ticks = 0;
  const SubpictureImage* image = nullptr;  // null when the unit cannot be decoded
  int32_t duration_ms = 0;
  bool to_the_end = false;
};

// Ends with a comma, so another key has to follow; "colors" and "rect" are both followed by more
// keys in write_json_unit.
void append_array(std::string& out, const char* key, std::initializer_list<long long> values) {
  out += "      \"";
  out += key;
  out += "\": [";
  const char* separator = "\n";
  for (const long long v : values) {
    out += separator;
    out += "        " + std::to_string(v);
    separator = ",\n";
  }
  out += "\n      ],\n";
}

// The comma goes in front of every unit but the first, because when a unit is written it is not
// yet known whether another follows. A unit without an image keeps the same keys, with null for
// what only a decode can tell.
void write_json_unit(const JsonUnit& unit, bool first) {
  std::string out = first ? "\n" : ",\n";
  out += "    {\n";
  const SubpictureImage* image = unit.image;
  if (image != nullptr) {
    append_array(out, "colors", {image->colors[0], image->colors[1], image->colors[2], image->colors[3]});
    out += "      \"duration_ms\": " + std::to_string(unit.duration_ms) + ",\n";
    out += std::string("      \"forced\": ") + (image->forced ? "true" : "false") + ",\n";
  } else {
    out += "      \"colors\": null,\n      \"duration_ms\": null,\n      \"forced\": null,\n";
  }
  out += "      \"index\": " + std::to_string(unit.index) + ",\n";
  if (image != nullptr) {
    append_array(out, "rect", {image->left, image->top, image->right, image->bottom});
  } else {
    out += "      \"rect\": null,\n";
  }
  out += "      \"start_ms\": " + std::to_string(unit.start_ms) + ",\n";
  // Written without a comma, since it is the last key unless "to_the_end" follows and brings its
  // own.
  out += "      \"start_ticks\": " + std::to_string(unit.start_ticks);
  if (unit.to_the_end) out += ",\n      \"to_the_end\": true";
  out += "\n    }";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// The code holds its first letter in the high byte: 0x6465 gives "de". A stream outside the table,
// -1 included, gives an empty string, as does a code with a space or control character in either
// half.
std::string language_code_text(const SubpictureSource& source, int stream) {
  if (stream < 0 || stream >= static_cast<int>(source.language_codes.size())) return "";
  const uint16_t code = source.language_codes[static_cast<size_t>(stream)];
  const char letters[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), '\0'};
  return (letters[0] > ' ' && letters[1] > ' ') ? std::string(letters) : std::string();
}

// Opens the source, requires its index, then decodes and prints the selected substream's units one
// at a time. A unit that fails to decode does not end the listing; such units are counted and
// summed up in one warning at the end.
void run_units(const UnitsOptions& options) {
  Result<LoadedSource> opened = load_source(options.source);
  if (!opened) {
    report_failure("units", opened.error().message());
    return;
  }
  LoadedSource& loaded = *opened;
  if (Status indexed = require_index(loaded); !indexed.ok()) {
    report_failure("units", indexed.error().message());
    return;
  }
  SubpictureSource& source = *loaded.source;
  const int substream = source.selected_substream();
  const int stream = loaded.language;
  const std::vector<SubpictureEntry>& entries = source.entries[static_cast<size_t>(substream)];

  int undecodable = 0;
  bool listed = false;               // a unit is in the JSON listing
  std::optional<Error> first_fault;  // why the first unit that cannot be decoded cannot be
  if (options.json) {
    // The JSON object is opened here and closed by hand after the loop, so anything else printed
    // to stdout in between would break it.
    std::printf("{\n  \"stream\": %d,\n  \"substream\": %d,\n  \"units\": [", stream, substream);
  } else {
    std::string name;
    source.language_name(stream, &name);
    // The label takes what is known: "de" and "Deutsch" give " (de, Deutsch)", one alone stands
    // without the comma, and neither leaves the label out.
    std::string label = language_code_text(source, stream);
    if (!name.empty()) label += (label.empty() ? "" : ", ") + name;
    if (!label.empty()) label = " (" + label + ")";
    std::printf("stream %d%s: %d unit(s) (substream %d)\n", stream, label.c_str(), static_cast<int>(entries.size()),
                substream);
    if (!entries.empty())
      std::printf("%6s %12s %12s %6s %6s %6s %6s  %s\n", "index", "start_ms", "duration_ms", "left", "top", "right",
                  "bottom", "colors");
  }
  for (size_t n = 0; n < entries.size(); ++n) {
    // Each unit's picture comes from the filter's own decode, as the run callback gets it.
    Status decode = source.decode(static_cast<int>(n));
    const bool decoded = decode.ok();
    // A reference to the source's one image, which belongs to this unit only until the next
    // decode; it has to be printed within this pass. After a failed decode its contents are not
    // used.
    const SubpictureImage& image = source.image;
    if (!decoded) {
      ++undecodable;
      // Only the first error is kept, as the example for the closing warning.
      if (!first_fault) first_fault = decode.error();
    }
    // A unit that cannot be decoded is listed even with --forced-only, because whether it is
    // forced is unknown.
    if (decoded && options.forced_only && !image.forced) continue;
    // As a player shows it: from the entry's time plus the unit's start delay; without a stop
    // the last unit lasts to the end of the title (when the index knows it).
    const UnitTimes times = decoded ? unit_times(entries[n], image) : UnitTimes{};
    // Without a decode there is no start delay to add, so the entry's own time is shown.
    const long long start = decoded ? times.start_ms : static_cast<long long>(entries[n].start_ms);
    const bool endless = decoded && times.shown_ms == kShownToTheEnd;
    const int32_t shown_ms = times.shown_ms;
    if (options.json) {
      JsonUnit unit;
      // The position among all the stream's units, so with --forced-only the numbers can have
      // gaps, such as 0, 4, 9.
      unit.index = n;
      unit.start_ms = start;
      unit.start_ticks = decoded ? times.start_ticks : entries[n].start_ticks();
      if (decoded) {
        unit.image = &image;
        unit.duration_ms = shown_ms;
        unit.to_the_end = times.to_the_end;
      }
      // `listed` rather than n == 0 decides which unit is first: --forced-only may skip unit 0,
      // and the next one would then begin with a stray comma.
      write_json_unit(unit, !listed);
      listed = true;
    } else if (decoded) {
      char duration[16];
      // When the text "to the end" is the format, the extra argument is ignored, as printf allows.
      // The buffer holds the longest 32-bit number, 11 characters with its sign, and the
      // terminator.
      std::snprintf(duration, sizeof duration, endless ? "to the end" : "%d", shown_ms);
      std::printf("%6zu %12lld %12s %6d %6d %6d %6d  %02x %02x %02x %02x%s\n", n, start, duration, image.left,
                  image.top, image.right, image.bottom, image.colors[0], image.colors[1], image.colors[2],
                  image.colors[3], image.forced ? "  forced" : "");
    } else {
      std::printf("%6zu %12lld  (cannot be decoded)\n", n, start);
    }
  }
  // With no unit listed the bracket closes at once, giving "[]"; otherwise it goes on a line of
  // its own after the last unit.
  if (options.json) std::printf(listed ? "\n  ]\n}\n" : "]\n}\n");
  // Pushes the whole listing out before the warning is reported, so that the two do not mix when
  // they share a terminal.
  std::fflush(stdout);
  // A count above 0 means first_fault was set in the loop, so it can be dereferenced here.
  if (undecodable > 0) {
    report_warning("units", loaded.source_path + ": " + std::to_string(undecodable) + " unit(s) of substream " +
                                std::to_string(substream) + " cannot be decoded (the first: " + first_fault->message() +
                                ")");
  }
}
}  // namespace

void add_units_command(CLI::App& app) {
  // Shared because the flags are bound to its members and the callback runs during parsing, after
  // this function has returned; the callback's copy of the pointer keeps the options alive until
  // then.
  auto options = std::make_shared<UnitsOptions>();
  CLI::App* cmd = app.add_subcommand(
      "units",
      "List every subtitle unit of a stream: index, start and duration in ms, rectangle, the four colour bytes");
  cmd->add_flag("--json", options->json,
                "Print one JSON object: "
                "{\"stream\":N,\"units\":[{\"index\",\"start_ms\",\"duration_ms\",\"rect\":[left,top,right,bottom],"
                "\"colors\":[c0,c1,c2,c3],\"forced\":true|false}]}");
  cmd->add_flag("--forced-only", options->forced_only, "Only the forced units (those shown even with subtitles off)");
  add_source_options(cmd, &options->source, true);
  cmd->footer(
      "Rectangles are in video pixels, right and bottom exclusive. A colour byte holds the contrast (0 = transparent) "
      "in its "
      "high nibble and the palette index in its low nibble. Start and duration are those a player shows: the start "
      "includes the unit's start delay; a unit that nothing stops lasts until the next one starts, the last such unit "
      "to the end (\"to_the_end\": true, duration 2147483647). Forced units are marked. A unit that cannot be decoded "
      "has null fields.");
  cmd->callback([options] { run_units(*options); });
}

}  // namespace norvix::cli
