#pragma once
// Advanced SubStation Alpha: a script sized to the video, one style, and a Dialogue line per
// event: times "H:MM:SS.cc", \N between lines, {\i1}…{\i0} for italics, {\an8} before a top
// subtitle's text; braces and backslashes in the text kept from being read as codes.

#include <string>
#include <vector>

#include "text/text_writer.h"

namespace norvix::text {

std::string ass_document(const std::vector<TextEvent>& events, const TextDocumentInfo& info);

}  // namespace norvix::text
