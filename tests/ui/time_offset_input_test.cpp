// The time offset edit: what typing and pasting may make of its text, and what OK reads back.
#include <gtest/gtest.h>

#include "ui/time_offset_input.h"

namespace norvix::ui {
namespace {

TEST(TimeOffsetInput, TheNumberIsAnOptionalMinusAndDigitsWithinTheRange) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"-500", -500},
      {"40000", 40000},
      {"007", 7},
      {"-0", 0},
      {"1073741824", 1073741824},
      {"-1073741824", -1073741824},
      {"1073741825", std::nullopt},  // one past the range
      {"-1073741825", std::nullopt},
      {"99999999999", std::nullopt},  // past even a 32-bit value
      {"", std::nullopt},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"5-", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1e3", std::nullopt},
      {"1,000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_offset(c.text), c.value) << '"' << c.text << '"';
}

TEST(TimeOffsetInput, TheEditTakesOnlyWhatCanStillBecomeANumber) {
  const struct {
    const char* text;
    size_t start;
    size_t end;
    const char* inserted;
    std::optional<std::string> result;
  } cases[] = {
      // "-500" typed over the selected "0": each step is taken.
      {"0", 0, 1, "-", "-"},
      {"-", 1, 1, "5", "-5"},
      {"-5", 2, 2, "0", "-50"},
      // A minus that is not the first character, or a second one, is refused: the cause of the
      // old "-500" that became "5000" is gone with it.
      {"0", 1, 1, "-", std::nullopt},
      {"-5", 0, 0, "-", std::nullopt},
      {"500", 0, 0, "-", "-500"},
      {"12", 1, 1, "a", std::nullopt},
      {"12", 2, 2, " ", std::nullopt},
      {"12", 0, 2, "+3", std::nullopt},
      // A paste goes through the same rule as a whole.
      {"", 0, 0, "-1500", "-1500"},
      {"99", 0, 2, "-12x", std::nullopt},
      // Deleting leaves what is left; a text longer than the range's longest is refused.
      {"-500", 0, 1, "", "500"},
      {"-107374182", 10, 10, "4", "-1073741824"},
      {"-1073741824", 11, 11, "0", std::nullopt},
      // A selection past the text is cut to it.
      {"12", 5, 9, "3", "123"},
      {"12", 2, 1, "3", "123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edited_time_offset_text(c.text, c.start, c.end, c.inserted), c.result)
        << '"' << c.text << "\" [" << c.start << ", " << c.end << ") <- \"" << c.inserted << '"';
  }
}

}  // namespace
}  // namespace norvix::ui
