// The export of norvix_text.so: the functions the command line calls through it.
#include "text/text_module.h"

namespace {
const norvix::text::TextFunctions kFunctions{norvix::text::kTextLayout, &norvix::text::text_export_targets,
                                             &norvix::text::export_text};
}  // namespace

extern "C" __attribute__((visibility("default"))) const norvix::text::TextFunctions* norvix_text_functions() {
  return &kFunctions;
}
