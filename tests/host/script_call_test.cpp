/*
 * Builds script call text with the host's own writers and checks it in two ways: against exact
 * expected text, and by parsing it with read_script_call and comparing the values that come out.
 * The round trips depend on the reader, so the last test holds the reader to fixed numbers and to
 * texts it must refuse. Nothing is shared between tests.
 */
#include "host/script_call.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/support/script_reader.h"

namespace norvix {
namespace {
using testing::read_script_call;

TEST(ScriptStringLiteral, EscapesWhatTheScriptLanguageWouldReadOtherwise) {
  struct Case {
    std::string text;
    // Written below as a raw string, so its backslashes and quotes are exactly the characters of
    // the script text, outer quotes included.
    const char* literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {R"(C:\temp\new)", R"("C:\\temp\\new")"},  // unescaped, \t and \n would be a TAB and a LF
      {R"(say "hi")", R"("say \"hi\"")"},
      {"tab\there\nline", R"("tab\x09here\x0Aline")"},
      {"\x7F", R"("\x7F")"},
      {"caf\xC3\xA9", R"("caf\xC3\xA9")"},  // bytes above 0x7F, whatever the encoding
      {" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~", R"(" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~")"},
  };
  for (const Case& c : cases) EXPECT_EQ(script_string_literal(c.text), c.literal) << c.text;
}

TEST(ScriptStringLiteral, EveryByteComesBackThroughTheHostsReader) {
  std::string all;
  // Byte 0 is left out. The counter is an int because an unsigned char would wrap from 255 to 0
  // and never end the loop.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::optional<testing::ScriptCall> call = read_script_call("F(" + script_string_literal(all) + ")");
  ASSERT_TRUE(call.has_value());
  ASSERT_EQ(call->arguments.size(), 1u);
  EXPECT_EQ(call->arguments[0].text, all);
}

TEST(ConfigCall, WritesEverySettingAsOneLineOfPlainNumbers) {
  ConfigSettings s;
  s.source_path = R"(C:\dvd\VTS_01_1.VOB)";
  s.ifo_path = R"(C:\dvd\VTS_01_0.IFO)";
  s.substream = 1;
  s.drawing.offset_x = -20;
  s.drawing.offset_y = 30;
  s.drawing.time_offset_ms = 500;
  s.drawing.use_custom_colors = true;
  // Colours come out in decimal: 0xFF0000 is 16711680, 0x00FF00 is 65280, 0x0000FF is 255 and
  // 0xFFFFFF is 16777215.
  s.drawing.custom_colors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  s.drawing.transparent_color = 2;
  s.drawing.forced_only = true;
  s.drawing.blend_by_contrast = false;
  s.title = 3;
  EXPECT_EQ(config_call(s),
            R"(Config("C:\\dvd\\VTS_01_1.VOB", "C:\\dvd\\VTS_01_0.IFO", 1, -20, 30, 500, 1, 16711680, 65280, 255, )"
            R"(16777215, 2, 1, 0, 3))");
}

TEST(ConfigCall, ExtremeNumbersReadBackAsTheirValues) {
  // No zero padding (a leading 0 reads as octal); the most negative offset reads as a long
  // that the host converts back to the same int.
  ConfigSettings s;
  s.drawing.offset_x = INT32_MIN;
  s.drawing.offset_y = INT32_MAX;
  s.drawing.time_offset_ms = 8;
  std::optional<testing::ScriptCall> call = read_script_call(config_call(s));
  ASSERT_TRUE(call.has_value());
  ASSERT_EQ(call->arguments.size(), static_cast<size_t>(kConfigArgumentCount));
  // The two paths and the substream are arguments 0 to 2, so the offsets are 3 and 4 and the time
  // offset is 5.
  EXPECT_EQ(static_cast<int32_t>(call->arguments[3].integer), INT32_MIN);
  EXPECT_EQ(call->arguments[4].integer, INT32_MAX);
  EXPECT_EQ(call->arguments[5].integer, 8);
  // kConfigArguments holds one character more than there are arguments, so a new argument means
  // changing both constants.
  EXPECT_EQ(std::string(kConfigArguments).size(), static_cast<size_t>(kConfigArgumentCount) + 1);
}

TEST(ScriptReader, ReadsNumbersAsTheHostDoes) {
  struct Case {
    const char* text;
    ScriptValueType type;
    int64_t value;
  };
  const Case cases[] = {
      {"10", kScriptInt, 10},
      {"010", kScriptInt, 8},
      {"0x1F", kScriptInt, 31},
      {"-5", kScriptInt, -5},
      {"true", kScriptInt, 1},
      {"false", kScriptInt, 0},
      {"2147483648", kScriptLong, 2147483648LL},
  };
  for (const Case& c : cases) {
    std::optional<testing::ScriptCall> call = read_script_call(std::string("F(") + c.text + ")");
    ASSERT_TRUE(call.has_value()) << c.text;
    EXPECT_EQ(call->arguments[0].type, c.type) << c.text;
    EXPECT_EQ(call->arguments[0].integer, c.value) << c.text;
  }
  // In order: an unclosed string, a \x escape with one digit, a 9 in an octal number, no closing
  // parenthesis, and text after the call.
  for (const char* bad : {"F(\"open)", "F(\"\\x4\")", "F(09)", "F(1", "F(1) x"}) {
    EXPECT_FALSE(read_script_call(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace norvix
