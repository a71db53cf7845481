/*
 * Turns a filter instance's settings into one line of script text that can be replayed later.
 * settings_of reads them from the instance and its source, config_call prints them in a fixed
 * order, and filter_script_string copies the text to the host's buffer or refuses. The arguments
 * are positional, so their order here has to stay in step with kConfigArguments.
 */
#include "host/script_call.h"

#include <cstdio>
#include <cstring>

#include "source/dvd/dvd_title_source.h"

namespace norvix {
namespace {
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

std::string text_or_empty(const std::string* text) { return text != nullptr ? *text : std::string(); }

void append_number(std::string& call, int64_t value) {
  call += ", ";
  call += std::to_string(value);
}
}  // namespace

ConfigSettings settings_of(const FilterInstance& fi) {
  ConfigSettings settings;
  settings.source_path = text_or_empty(fi.source_path);
  settings.ifo_path = text_or_empty(fi.ifo_path);
  settings.substream = fi.source != nullptr ? fi.source->selected_substream() : 0;
  settings.drawing = drawing_settings_of(fi);
  // The title the source plays (a new source chosen in the dialog plays the VOB order).
  const auto* title = dynamic_cast<const DvdTitleSource*>(fi.source);
  // With no source the title remembered in the instance is kept; a source that is not a DVD title
  // source gives 0. The cast above yields null for a null source too, so the null test has to come
  // first.
  settings.title = fi.source == nullptr ? fi.title : title != nullptr ? title->played_title : 0;
  return settings;
}

std::string script_string_literal(const std::string& text) {
  std::string literal = "\"";
  for (const char c : text) {
    // A plain char may be negative, which would break the range tests and the two-digit %02X; as
    // unsigned, byte 0xE9 is written \xE9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      literal += '\\';
      literal += c;
    } else if (byte < kFirstPrintable || byte >= kDelete) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      literal += escaped;
    } else {
      literal += c;
    }
  }
  literal += '"';
  return literal;
}

std::string config_call(const ConfigSettings& settings) {
  // Decimal numbers only: the script language reads a leading 0 as octal.
  std::string call = kConfigMethod;
  call += '(';
  call += script_string_literal(settings.source_path);
  call += ", ";
  call += script_string_literal(settings.ifo_path);
  const DrawingSettings& drawing = settings.drawing;
  for (const int64_t value : {int64_t{settings.substream}, int64_t{drawing.offset_x}, int64_t{drawing.offset_y},
                              int64_t{drawing.time_offset_ms}, int64_t{drawing.use_custom_colors}}) {
    append_number(call, value);
  }
  // The 64-bit parameter keeps a colour with its top bit set positive: 0xFFFFFFFF is written
  // 4294967295, not -1.
  for (const uint32_t color : drawing.custom_colors) append_number(call, color);
  for (const int64_t value : {int64_t{drawing.transparent_color}, int64_t{drawing.forced_only},
                              int64_t{drawing.blend_by_contrast}, int64_t{settings.title}}) {
    append_number(call, value);
  }
  call += ')';
  return call;
}

bool NORVIX_CDECL filter_script_string(ActivationRecord* activation, const HostFunctions*, char* buffer,
                                       int buffer_length) {
  if (buffer == nullptr || buffer_length <= 0) return false;
  const std::string call = config_call(settings_of(*instance_of(activation)));
  // A cut-off line would break the whole script it is saved in.
  if (call.size() >= static_cast<size_t>(buffer_length)) return false;
  // The extra byte is the terminator, which is why a length equal to the buffer's was refused: 99
  // characters need a buffer of 100.
  std::memcpy(buffer, call.c_str(), call.size() + 1);
  return true;
}

}  // namespace norvix
