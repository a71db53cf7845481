#include "cli/command_table.h"

#include "cli/commands.h"

// Set by the build: 1 where the libraries are at hand, 0 where they are not.
#ifndef NORVIX_CLI_MEDIA
#error "the build says whether the command line has libav* (NORVIX_CLI_MEDIA)"
#endif
#ifndef NORVIX_CLI_OCR
#error "the build says whether the command line has libtesseract (NORVIX_CLI_OCR)"
#endif

namespace norvix::cli {
namespace {
constexpr bool kHasMedia = NORVIX_CLI_MEDIA != 0;
constexpr bool kHasOcr = NORVIX_CLI_OCR != 0;

using AddCommand = void (*)(CLI::App&);

// A command's registration, or none where the build lacks what it needs (its sources are not
// compiled there).
#if NORVIX_CLI_MEDIA
#define NORVIX_WITH_MEDIA(add) add
#else
#define NORVIX_WITH_MEDIA(add) nullptr
#endif

struct Command {
  const char* name;
  Needs needs;
  AddCommand add;
  const char* instead = nullptr;  // what does its job in a build without what it needs
};

// Decoding and encoding around burn, which every build has.
constexpr const char* kBurnPipeline =
    "ffmpeg.exe around norvix burn: ffmpeg -i IN -f rawvideo -pix_fmt bgra - | norvix burn --size WxH --fps F "
    "VIDEO_TS | ffmpeg -f rawvideo -pix_fmt bgr0 -s WxH -r F -i - OUT.mp4";

// The subtitles exported, and ffmpeg.exe's copy that joins them with the title's video and audio.
constexpr const char* kExportAndJoin =
    "norvix export --all -o subs.mks VIDEO_TS and ffmpeg.exe to join it with the video: ffmpeg -i VTS_01_1.VOB -i "
    "subs.mks -map 0 -map 1 -c copy OUT.mkv";

// In the order of the help.
const Command kCommands[] = {
    {"info", Needs::kCore, add_info_command},
    {"index", Needs::kCore, add_index_command},
    {"units", Needs::kCore, add_units_command},
    {"render", Needs::kCore, add_render_command},
    {"burn", Needs::kCore, add_burn_command},
    {"export", Needs::kCore, add_export_command},
    {"hardsub", Needs::kMedia, NORVIX_WITH_MEDIA(add_hardsub_command), kBurnPipeline},
    {"remux", Needs::kMedia, NORVIX_WITH_MEDIA(add_remux_command), kExportAndJoin},
};

// A command of another build: every argument is its own, and a call (help included) gets the
// one line.
void add_not_built_command(CLI::App& app, const Command& command) {
  CLI::App* cmd = app.add_subcommand(command.name);
  cmd->group("");  // not in the help
  cmd->set_help_flag();
  cmd->prefix_command();
  const std::string line = not_built_text(command.needs, command.instead);
  cmd->callback([name = std::string(command.name), line] { report_failure(name.c_str(), line); });
}
}  // namespace

bool built_with(Needs needs) {
  if (needs == Needs::kMedia) return kHasMedia;
  if (needs == Needs::kOcr) return kHasOcr;
  return true;
}

std::string not_built_text(Needs needs, const char* instead) {
  const char* missing = needs == Needs::kOcr ? "libtesseract to recognise text" : "libav* to decode and encode video";
  std::string line = std::string("not in this build of norvix, which has no ") + missing + ": use the Linux build";
  if (instead != nullptr) line += std::string(", or ") + instead;
  return line;
}

void add_commands(CLI::App& app) {
  for (const Command& command : kCommands) {
    if (command.add != nullptr && built_with(command.needs)) {
      command.add(app);
    } else {
      add_not_built_command(app, command);
    }
  }
}

}  // namespace norvix::cli
