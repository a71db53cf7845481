/*
 * Picks the writer for a format and names the format for messages. Only the ASS writer is given
 * the document info; the other two work from the events alone.
 */
#include "text/text_writer.h"

#include "text/ass_writer.h"
#include "text/srt_writer.h"
#include "text/webvtt_writer.h"

namespace norvix::text {

std::string write_text_document(TextFormat format, const std::vector<TextEvent>& events, const TextDocumentInfo& info) {
  switch (format) {
    case TextFormat::kSrt:
      return srt_document(events);
    case TextFormat::kWebVtt:
      return webvtt_document(events);
    case TextFormat::kAss:
      return ass_document(events, info);
  }
  // Reached only by a value outside the enumerators, which gives an empty document.
  return std::string();
}

const char* text_format_title(TextFormat format) {
  switch (format) {
    case TextFormat::kSrt:
      return "SRT";
    case TextFormat::kWebVtt:
      return "WebVTT";
    case TextFormat::kAss:
      return "ASS";
  }
  return "";
}

}  // namespace norvix::text
