#include "cli/export_options.h"

#include "mux/export_outcome.h"

namespace norvix::cli {

std::string export_refusal(const std::vector<std::string>& outputs, const LoadedSource& loaded, bool all) {
  // Writing over a file that is being read would destroy the subtitles while they are exported.
  for (const std::string& output : outputs) {
    if (output.empty()) continue;
    if (const std::string* input = input_named_by(output, loaded)) {
      return output + ": this is the file the subtitles are read from (" + *input + "); choose another output file";
    }
  }
  SubpictureSource& source = *loaded.source;
  if (mux::units_to_export(source, all) == 0) {
    return loaded.source_path +
           (all ? std::string(": no subtitle units in any substream")
                : ": substream " + std::to_string(source.selected_substream()) + " has no subtitle units");
  }
  return {};
}

}  // namespace norvix::cli
