#pragma once
// The time offset edit's text: whole milliseconds, a leading minus for subtitles shown earlier.
// The edit refuses every keystroke and paste that could not lead to such a number, and OK reads
// the number back by the same rule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvix::ui {

// The time offset's range, in ms.
constexpr int32_t kTimeOffsetLimit = 1073741824;

// The offset `text` gives: an optional '-' and one or more decimal digits, within the range.
std::optional<int32_t> parse_time_offset(std::string_view text);

// The edit's text once `inserted` has replaced characters [start, end) of `text` (a key typed or
// a paste), when that text may still become an offset as the user goes on typing: empty, a lone
// '-', or '-' and digits, no longer than the range's longest. Nothing: the edit refuses it.
std::optional<std::string> edited_time_offset_text(std::string_view text, size_t start, size_t end,
                                                   std::string_view inserted);

}  // namespace norvix::ui
