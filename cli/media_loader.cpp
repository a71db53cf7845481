/*
 * Finds the media module beside the program or in the install's library folder, loads it, and
 * gives out its function table once the layout is known to match.
 */
#include "cli/media_loader.h"

#include <string>

#include "platform/file.h"
#include "platform/shared_module.h"

namespace norvix::cli {

Result<const media::MediaFunctions*> load_media() {
  // Set only on success, so a failed call is tried afresh the next time.
  static const media::MediaFunctions* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string folder = platform::program_folder();
  if (folder.empty())
    return make_error(std::string("cannot find the program's folder to load ") + media::kMediaModuleFile);
  // NORVIX_MEDIA_MODULE_DIR: the install's library folder, relative to its program folder.
  const std::string places[] = {folder + "/" + media::kMediaModuleFile,
                                folder + "/" + NORVIX_MEDIA_MODULE_DIR + "/" + media::kMediaModuleFile};
  for (const std::string& path : places) {
    // Only a missing file leads on to the next place. One that is there but cannot be loaded, or
    // has another layout, ends the search with an error naming it.
    if (!platform::file_size(path)) continue;
    Result<void*> entry = platform::load_module_symbol(path, media::kMediaFunctionsSymbol);
    if (!entry) return entry.error();
    const media::MediaFunctions* functions = reinterpret_cast<media::MediaFunctionsEntry>(*entry)();
    // Checked before the table is given out, because calls through a table of another layout would
    // reach the wrong functions.
    if (functions == nullptr || functions->layout != media::kMediaLayout) {
      return Error{path, -1, "comes from another build of norvix; install the two together"};
    }
    loaded = functions;
    return loaded;
  }
  return Error{places[1], -1, "not found (nor beside the program); the commands that transcode need it"};
}

}  // namespace norvix::cli
