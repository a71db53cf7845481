#pragma once
// The text export as a shared module of its own (norvix_text.so): `export` to a text format
// loads it at its first use, and every other command starts without libtesseract and the
// libraries it pulls in (about fifty, which cost more than reading a gigabyte takes to start).

#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "source/common/subpicture_source.h"
#include "text/text_export.h"

namespace norvix::text {

// What the module serves. It is loaded only by a program of the same build, which checks
// `layout` before it calls anything.
struct TextFunctions {
  uint32_t layout;
  std::vector<TextStreamTarget> (*export_targets)(const SubpictureSource& source, const TextExportRequest& request);
  Result<TextExportReport> (*export_text)(SubpictureSource& source, const TextExportRequest& request,
                                          const TextExportProgress& progress);
};

// Changes with every change of the types that cross between the program and the module.
constexpr uint32_t kTextLayout =
    1u << 24 | (static_cast<uint32_t>(sizeof(TextExportRequest) + sizeof(TextStreamTarget)) & 0xFFF) << 12 |
    (static_cast<uint32_t>(sizeof(TextStreamWritten) + sizeof(TextExportReport)) & 0xFF) << 4 |
    static_cast<uint32_t>(sizeof(TextFunctions) / sizeof(void*));

constexpr const char* kTextModuleFile = "norvix_text.so";
// The module's one export: `const TextFunctions* norvix_text_functions()`.
constexpr const char* kTextFunctionsSymbol = "norvix_text_functions";
using TextFunctionsEntry = const TextFunctions* (*)();

}  // namespace norvix::text
