#pragma once
// The text subtitle files an OCR export writes: SRT, WebVTT and ASS, each made whole in memory
// from the recognised events (a stream's text is small) and staged by the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/text_event.h"

namespace norvix::text {

enum class TextFormat { kSrt, kWebVtt, kAss };

// What a file says beside its events.
struct TextDocumentInfo {
  int32_t video_width = 0;  // the picture the events were placed on (ASS's PlayRes); 0 for unknown
  int32_t video_height = 0;
  std::string title;  // ASS's title; "" for none
};

// The file of `events` in `format`, UTF-8. Events are written in time order (those that start
// together in the order given); an event with no visible text is left out, and so is one that
// starts beyond the timeline (kMaxTimelineTicks). Times are those of the events in the format's
// precision, see cue_text.h.
std::string write_text_document(TextFormat format, const std::vector<TextEvent>& events, const TextDocumentInfo& info);

// "SRT", "WebVTT", "ASS": for messages.
const char* text_format_title(TextFormat format);

}  // namespace norvix::text
