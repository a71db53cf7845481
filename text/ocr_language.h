#pragma once
// Which of the recogniser's language data reads a stream: its code from the stream's language.

#include <cstdint>
#include <string>

namespace norvix::text {

// The recogniser's language for a two-letter language code (first letter in the high byte, as
// the sources keep it): "eng" for en, "deu" for de, "fra" for fr; empty for a code it has no
// data for.
std::string ocr_language_of(uint16_t code);

// The recogniser's language when a stream's own says nothing: its most common.
constexpr const char* kFallbackOcrLanguage = "eng";

}  // namespace norvix::text
