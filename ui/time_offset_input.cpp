/*
 * Checks the same text at two strengths: the edit admits what may still grow into an offset, while
 * parsing wants a finished number in range, so "-" or "1073741825" can be typed yet gives no
 * offset.
 */
#include "ui/time_offset_input.h"

#include <algorithm>

namespace norvix::ui {
namespace {
// "-1073741824": the longest text of the range.
constexpr size_t kLongestText = 11;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty, "-", or an optional '-' and digits.
bool is_partial_offset(std::string_view text) {
  if (text.size() > kLongestText) return false;
  const size_t digits_from = !text.empty() && text.front() == '-' ? 1 : 0;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits_from), text.end(), is_digit);
}
}  // namespace

std::optional<int32_t> parse_time_offset(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  // At most ten digits get through, leading zeros included, so the sum below cannot overflow
  // int64_t.
  if (digits.empty() || digits.size() >= kLongestText || !std::all_of(digits.begin(), digits.end(), is_digit)) {
    return std::nullopt;
  }
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  if (value > kTimeOffsetLimit) return std::nullopt;
  return static_cast<int32_t>(negative ? -value : value);
}

std::optional<std::string> edited_time_offset_text(std::string_view text, size_t start, size_t end,
                                                   std::string_view inserted) {
  // The start is bounded first because it is the lower limit for the end; a reversed range thus
  // becomes a plain insertion at the start.
  start = std::min(start, text.size());
  end = std::clamp(end, start, text.size());
  std::string edited;
  edited.reserve(text.size() - (end - start) + inserted.size());
  edited.append(text.substr(0, start)).append(inserted).append(text.substr(end));
  if (!is_partial_offset(edited)) return std::nullopt;
  return edited;
}

}  // namespace norvix::ui
