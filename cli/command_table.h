#pragma once
// The program's commands, each with what it needs beyond the portable core. What a build has
// is decided when it is built: the Windows builds have no libav* and no libtesseract, and
// there the commands that need them are left out of the help and answer a call with one line
// that names what does the same job.

#include <CLI/CLI.hpp>
#include <string>

namespace norvix::cli {

enum class Needs {
  kCore,   // the portable core only: every build has the command
  kMedia,  // libav* (norvix_media): decoding and encoding video and audio
  kOcr,    // libtesseract: recognising the text of subtitle pictures
};

// True when this build has what `needs` names.
bool built_with(Needs needs);

// What a build without what `needs` names answers when it is asked for (a command, the text
// export): "not in this build of norvix, which has no libav* ...: use the Linux build", and
// `instead` when given ("or ffmpeg.exe around norvix burn: ..."). Callers put the command and
// what was asked for in front.
std::string not_built_text(Needs needs, const char* instead = nullptr);

// Registers every command on the program, those this build lacks as hidden ones that answer
// with not_built_text().
void add_commands(CLI::App& app);

}  // namespace norvix::cli
