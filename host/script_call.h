#pragma once
// The instance's settings as one call of the host's script language, the way the host saves a
// filter chain in its settings files, job list and projects: `Config("...", "...", 0, ...)`.
// The host puts `instance[N].` in front and `;` after it, and replays the line later through
// the filter's script object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/filter_instance.h"

namespace norvix {

constexpr const char* kConfigMethod = "Config";
// Nothing returned; source path, IFO path; stream, X and Y offsets, time offset, custom colours
// on/off, the four colours, the transparent value, forced units only, blending by contrast,
// the disc's title (0: the VOB order).
constexpr const char* kConfigArguments = "0ssiiiiiiiiiiiii";
constexpr int kConfigStringCount = 2;
constexpr int kConfigArgumentCount = 15;
// The call as saved before it carried the title: it still replays, in the VOB order.
constexpr const char* kConfigArgumentsWithoutTitle = "0ssiiiiiiiiiiii";
constexpr int kConfigArgumentCountWithoutTitle = 14;
constexpr int32_t kMaxTitle = 99;

// Every setting that a Config call carries: the source's paths, the substream drawn, the
// drawing settings and the disc's title played.
struct ConfigSettings {
  std::string source_path;  // the first VOB file or the GIF container
  std::string ifo_path;
  int32_t substream = 0;
  DrawingSettings drawing;
  int32_t title = 0;
};

ConfigSettings settings_of(const FilterInstance& fi);

// A string literal of the script language: quoted, with backslash and quote escaped and every
// byte that is not printable ASCII written as \xHH, so that any bytes come back unchanged.
std::string script_string_literal(const std::string& text);

// The whole call, without a line end.
std::string config_call(const ConfigSettings& settings);

// The script-string callback: the call into `buffer` with its terminator; false, and nothing
// written, when it does not fit in `buffer_length` bytes.
bool NORVIX_CDECL filter_script_string(ActivationRecord* activation, const HostFunctions* host, char* buffer,
                                       int buffer_length);

}  // namespace norvix
