#pragma once
// WebVTT: the "WEBVTT" header and cues "HH:MM:SS.mmm --> HH:MM:SS.mmm", the cue setting "line:0"
// for a top subtitle, <i>…</i> for italics, &, < and > written as character references.

#include <string>
#include <vector>

#include "text/text_event.h"

namespace norvix::text {

std::string webvtt_document(const std::vector<TextEvent>& events);

}  // namespace norvix::text
