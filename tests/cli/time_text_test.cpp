// Times on the command line: milliseconds or [-][HH:]MM:SS[.mmm], and what is neither.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/time_text.h"

namespace norvix::cli {
namespace {

struct TimeCase {
  const char* text;
  std::optional<int32_t> ms;
};

TEST(TimeText, ReadsMillisecondsAndClockTimes) {
  const TimeCase cases[] = {
      {"0", 0},
      {"1500", 1500},
      {"-250", -250},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"00:00", 0},
      {"0:59", 59000},
      {"01:30", 90000},
      {"59:59", 3599000},
      {"1:00:00", 3600000},
      {"10:00:00", 36000000},  // hours of two digits
      {"123:00:00", 442800000},
      {"00:01.5", 1500},    // one digit of fraction: tenths
      {"00:01.05", 1050},   // two: hundredths
      {"00:01.005", 1005},  // three: ms
      {"-00:01.5", -1500},
      {"-1:02:03.004", -3723004},
      {"596:31:23.647", 2147483647},  // the last ms of the timeline
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(parse_time_ms(c.text), c.ms) << c.text;
  }
}

TEST(TimeText, RefusesWhatIsNoTime) {
  const char* const refused[] = {
      "",
      "-",
      "+5",
      "1.5",
      "1500ms",
      "abc",
      "0x10",
      "00:60",
      "60:00",
      "1:60:00",
      "00:5",
      "00:005",
      "1:5:00",
      "001:00",
      "00:01.",
      "00:01.0005",
      "00:01.5.",
      "::",
      ":00",
      "00:",
      "1:2:3:4",
      "00:-1",
      "-00:-01",
      "--5",
      " 5",
      "5 ",
      "2147483648",
      "596:31:23.648",  // one ms beyond the timeline
      "99999999999999999999",
      "99999999999:00:00",
  };
  for (const char* text : refused) {
    EXPECT_EQ(parse_time_ms(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace norvix::cli
