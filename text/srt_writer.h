#pragma once
// SubRip: numbered cues, "HH:MM:SS,mmm --> HH:MM:SS,mmm", <i>…</i> for italics and {\an8} before
// a top subtitle's text, as players and converters read them.

#include <string>
#include <vector>

#include "text/text_event.h"

namespace norvix::text {

std::string srt_document(const std::vector<TextEvent>& events);

}  // namespace norvix::text
