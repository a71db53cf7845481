// Built where the text module is (NORVIX_CLI_OCR).
#if NORVIX_CLI_OCR
#include "cli/text_loader.h"

#include <string>

#include "platform/file.h"
#include "platform/shared_module.h"

namespace norvix::cli {

Result<const text::TextFunctions*> load_text() {
  // Set only after a module has passed every check, so a failed attempt is not remembered and the
  // next call searches again.
  static const text::TextFunctions* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string folder = platform::program_folder();
  if (folder.empty())
    return make_error(std::string("cannot find the program's folder to load ") + text::kTextModuleFile);
  // NORVIX_TEXT_MODULE_DIR: the install's library folder, relative to its program folder.
  const std::string places[] = {folder + "/" + text::kTextModuleFile,
                                folder + "/" + NORVIX_TEXT_MODULE_DIR + "/" + text::kTextModuleFile};
  for (const std::string& path : places) {
    // Only a missing file moves the search on. A file that is there but fails to load or to match
    // ends it with that file's own error.
    if (!platform::file_size(path)) continue;
    Result<void*> entry = platform::load_module_symbol(path, text::kTextFunctionsSymbol);
    if (!entry) return entry.error();
    const text::TextFunctions* functions = reinterpret_cast<text::TextFunctionsEntry>(*entry)();
    // The layout is compared before any function of the table is used: with a different layout,
    // calls would go through the wrong members.
    if (functions == nullptr || functions->layout != text::kTextLayout) {
      return Error{path, -1, "comes from another build of norvix; install the two together"};
    }
    loaded = functions;
    return loaded;
  }
  return Error{places[1], -1, "not found (nor beside the program); the export to a text format needs it"};
}

}  // namespace norvix::cli
#endif
