/*
 * Turns one script line into a method name and typed arguments by recursive descent, with a single
 * cursor that moves forward over the line. read_call drives it and asks read_argument for each
 * value; that one picks the string, sign, word or number case by the character at the cursor. A
 * failure at any depth returns nullopt and passes straight up. The cursor is not rewound, so a
 * reader serves one call.
 */
#pragma once
// A small reader of the host's script language, as far as a saved filter line uses it:
// `Name(arg, arg, ...)` with string literals (backslash escapes, \xHH of exactly two hex
// digits), integers (decimal, 0x hex, a leading 0 meaning octal, unary minus, values above
// 0x7FFFFFFF becoming longs), doubles, true and false. Header-only, so that the wine tests
// that load the real DLL use it too.

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host_records.h"

namespace norvix::testing {

// The type tells which value field counts; the others keep their defaults, and true and false
// arrive as kScriptInt 1 and 0.
struct ScriptArgument {
  ScriptValueType type = kScriptVoid;
  int64_t integer = 0;  // kScriptInt and kScriptLong
  double real = 0;      // kScriptDouble
  std::string text;     // kScriptString
};

struct ScriptCall {
  std::string method;
  std::vector<ScriptArgument> arguments;
};

class ScriptReader {
 public:
  explicit ScriptReader(const std::string& line) : line_(line) {}

  // The call, or nothing when the line is not one call the host would accept.
  std::optional<ScriptCall> read_call() {
    ScriptCall call;
    skip_space();
    while (at < line_.size() && (std::isalnum(byte()) || line_[at] == '_')) call.method += line_[at++];
    if (call.method.empty() || !take('(')) return std::nullopt;
    skip_space();
    // An empty list ends here. Otherwise a comma must be followed by a value: in `f(1,)`
    // read_number finds no digit at the parenthesis and the call fails.
    if (!take(')')) {
      do {
        std::optional<ScriptArgument> argument = read_argument();
        if (!argument) return std::nullopt;
        call.arguments.push_back(*argument);
      } while (take(','));
      if (!take(')')) return std::nullopt;
    }
    skip_space();
    // Anything left over, such as a semicolon or a second call, rejects the whole line.
    if (at != line_.size()) return std::nullopt;
    return call;
  }

 private:
  // std::isalnum is undefined for negative values other than EOF, which a signed char above 0x7F
  // would give.
  unsigned char byte() const { return static_cast<unsigned char>(line_[at]); }
  void skip_space() {
    while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) ++at;
  }
  // Skips blanks before comparing, and they stay skipped when c is not there.
  bool take(char c) {
    skip_space();
    if (at < line_.size() && line_[at] == c) {
      ++at;
      return true;
    }
    return false;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::optional<ScriptArgument> read_argument() {
    skip_space();
    if (at >= line_.size()) return std::nullopt;
    if (line_[at] == '"') return read_string();
    // The recursion also allows blanks or another minus after the sign. Both value fields are
    // negated because just the one named by the type matters. The type comes from the digits
    // alone: -2147483648 is a kScriptLong, as its magnitude is above 0x7FFFFFFF.
    if (line_[at] == '-') {
      ++at;
      std::optional<ScriptArgument> value = read_argument();
      if (!value || value->type == kScriptString) return std::nullopt;
      value->integer = -value->integer;
      value->real = -value->real;
      return value;
    }
    // Only the prefix is compared; in `truex` the leftover x then fails the comma or parenthesis
    // check in read_call.
    for (const char* word : {"true", "false"}) {
      const std::string w = word;
      if (line_.compare(at, w.size(), w) == 0) {
        at += w.size();
        ScriptArgument value;
        value.type = kScriptInt;
        value.integer = w == "true" ? 1 : 0;
        return value;
      }
    }
    return read_number();
  }

  std::optional<ScriptArgument> read_string() {
    ScriptArgument value;
    value.type = kScriptString;
    ++at;  // the opening quote
    while (at < line_.size() && line_[at] != '"') {
      char c = line_[at++];
      if (c == '\\') {
        if (at >= line_.size()) return std::nullopt;
        c = line_[at++];
        switch (c) {
          case 'a':
            c = '\a';
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          case 'v':
            c = '\v';
            break;
          case 'x': {
            // Both digits must exist before they are read. Exactly two are consumed, so \x414
            // gives 0x41 (4 * 16 + 1 = 65, an A) followed by the character 4.
            if (at + 2 > line_.size()) return std::nullopt;
            const int high = hex_digit(line_[at]);
            const int low = hex_digit(line_[at + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            at += 2;
            break;
          }
          default:
            break;  // any other escaped character stands for itself
        }
      }
      // An escaped quote arrives here as an ordinary character, since the cursor has already
      // passed it and the loop condition does not see it.
      value.text += c;
    }
    if (at >= line_.size()) return std::nullopt;
    ++at;  // the closing quote
    return value;
  }

  std::optional<ScriptArgument> read_number() {
    const size_t begin = at;
    while (at < line_.size() && (std::isalnum(byte()) || line_[at] == '.')) ++at;
    const std::string token = line_.substr(begin, at - begin);
    if (token.empty() || !std::isdigit(static_cast<unsigned char>(token[0]))) return std::nullopt;
    ScriptArgument value;
    // In a token such as 0x1E the E is a hex digit, giving 30, and must not select the double
    // branch.
    if (token.find_first_of(".eE") != std::string::npos && token.rfind("0x", 0) != 0) {
      value.type = kScriptDouble;
      value.real = std::stod(token);
      return value;
    }
    int base = 10;
    size_t digits = 0;
    if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
      base = 16;
      digits = 2;
    } else if (token.size() > 1 && token[0] == '0') {
      base = 8;
      digits = 1;
    }
    uint64_t number = 0;
    for (size_t k = digits; k < token.size(); ++k) {
      const int d = hex_digit(token[k]);
      // hex_digit accepts letters whatever the base, so this bound is what rejects 12a as decimal
      // and 08 as octal; 017 passes and gives 15.
      if (d < 0 || d >= base) return std::nullopt;
      number = number * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    // A bare 0x has no digits. A lone 0 does not come here, as it is read as decimal.
    if (base == 16 && digits == token.size()) return std::nullopt;
    value.type = number > 0x7FFFFFFFu ? kScriptLong : kScriptInt;
    value.integer = static_cast<int64_t>(number);
    return value;
  }

  // A reference, not a copy: the string must outlive the reader, which read_script_call ensures by
  // finishing within one expression.
  const std::string& line_;
  size_t at = 0;
};

inline std::optional<ScriptCall> read_script_call(const std::string& line) { return ScriptReader(line).read_call(); }

}  // namespace norvix::testing
