/*
 * Turns a time typed on the command line into signed 32-bit milliseconds and wires that parser
 * into CLI options. parse_time_ms takes off the sign and then chooses by the presence of a colon:
 * plain digits are milliseconds, anything else goes through the clock parser, which splits at the
 * colons and checks each field's shape and range. Both paths work on 64-bit magnitudes, and the
 * timeline's limit is applied once, at the end. Malformed text gives an empty optional, which the
 * option's callback turns into a validation error.
 */
#include "cli/time_text.h"

#include <vector>

#include "source/common/ticks.h"

namespace norvix::cli {
namespace {
constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kMinutesPerHour = 60;
constexpr size_t kMaxFractionDigits = 3;
// More digits than any time of the timeline needs: the sum below cannot overflow.
constexpr size_t kMaxFieldDigits = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A field of 1 to kMaxFieldDigits digits, or nothing.
std::optional<int64_t> digits_value(std::string_view field) {
  // Without the test for an empty field, "-" and ":30" would read as zeros instead of being
  // refused.
  if (field.empty() || field.size() > kMaxFieldDigits) return std::nullopt;
  int64_t value = 0;
  for (char c : field) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Keeps empty fields, so "1::05" gives "1", "" and "05" and is refused later. There is at least
// one field even without a colon. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> split_at_colons(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', start)) {
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  fields.push_back(text.substr(start));
  return fields;
}

// The magnitude of a clock time [HH:]MM:SS[.mmm], in ms.
std::optional<int64_t> clock_ms(std::string_view text) {
  const std::vector<std::string_view> fields = split_at_colons(text);
  if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
  std::string_view seconds_field = fields.back();
  int64_t fraction_ms = 0;
  if (const size_t dot = seconds_field.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = seconds_field.substr(dot + 1);
    if (fraction.empty() || fraction.size() > kMaxFractionDigits) return std::nullopt;
    const std::optional<int64_t> value = digits_value(fraction);
    if (!value) return std::nullopt;
    fraction_ms = *value;
    // Scales a short fraction to milliseconds: ".5" goes 5, 50, 500, and ".05" goes 5, 50.
    for (size_t n = fraction.size(); n < kMaxFractionDigits; ++n) fraction_ms *= 10;
    seconds_field = seconds_field.substr(0, dot);
  }
  // A seconds field of any other length is refused, so "1:5" is no time while "1:05" is.
  const std::optional<int64_t> seconds = seconds_field.size() == 2 ? digits_value(seconds_field) : std::nullopt;
  const std::string_view minutes_field = fields[fields.size() - 2];
  // Minutes lead with one or two digits, or follow the hours with two.
  const bool minutes_shape = fields.size() == 3 ? minutes_field.size() == 2 : minutes_field.size() <= 2;
  const std::optional<int64_t> minutes = minutes_shape ? digits_value(minutes_field) : std::nullopt;
  // Hours have no limit of their own here beyond the ten digits, which still fit 64 bits in
  // milliseconds; parse_time_ms refuses what is too large. Without an hours field they count as 0.
  const std::optional<int64_t> hours = fields.size() == 3 ? digits_value(fields[0]) : std::optional<int64_t>(0);
  if (!seconds || !minutes || !hours || *seconds >= kSecondsPerMinute || *minutes >= kMinutesPerHour)
    return std::nullopt;
  // "1:02:03.5" gives (1 * 60 + 2) * 60 + 3 = 3723 seconds, so 3723000 + 500 = 3723500 ms.
  return ((*hours * kMinutesPerHour + *minutes) * kSecondsPerMinute + *seconds) * kMsPerSecond + fraction_ms;
}
}  // namespace

// Only one leading minus is taken off; a second one fails as a non-digit. The magnitude is
// compared with the limit before the narrowing cast, so the range is the same on both sides of
// zero.
std::optional<int32_t> parse_time_ms(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::optional<int64_t> magnitude =
      text.find(':') == std::string_view::npos ? digits_value(text) : clock_ms(text);
  if (!magnitude || *magnitude > kMaxTimelineMs) return std::nullopt;
  return static_cast<int32_t>(negative ? -*magnitude : *magnitude);
}

CLI::Option* add_time_option(CLI::App* cmd, const std::string& name, int32_t* target, const std::string& description,
                             bool negative) {
  // The callback runs while the command line is parsed, so `target` must live until then. Refused
  // text throws before the assignment and leaves the target's earlier value in place.
  CLI::Option* option = cmd->add_option_function<std::string>(
      name,
      [name, target, negative](const std::string& text) {
        const std::optional<int32_t> ms = parse_time_ms(text);
        if (!ms || (*ms < 0 && !negative)) {
          throw CLI::ValidationError(name, text +
                                               ": not a time: give milliseconds (1500) or [HH:]MM:SS[.mmm] (01:30.5" +
                                               std::string(negative ? ", -00:01.5" : "") + ")");
        }
        *target = *ms;
      },
      description);
  return option->type_name(negative ? "[-]TIME" : "TIME");
}

}  // namespace norvix::cli
