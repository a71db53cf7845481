/*
 * Reads the text index of a VobSub pair into a VobSubIndex. Lines are taken one at a time: the
 * comment is cut off, the rest is split into keys with their values, and the first key picks the
 * reader that checks the text and stores it. The order of lines matters, because an id line opens
 * a stream and the delay and time stamp lines after it belong to that stream until the next id
 * line. The first line that cannot be read ends the parse with an error naming it, while a line
 * with an unknown key is passed over. A separate test recognises such a file by its signature,
 * which the parser itself does not ask for.
 */
#include "source/vobsub/vobsub_index.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace norvix {
namespace {

constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr char kCommentStart = '#';
constexpr size_t kMaxDecimalDigits = 9;   // every decimal field fits 32 bits
constexpr size_t kMaxFileposDigits = 15;  // positions below 2^60: no overflow anywhere
constexpr size_t kMaxColorDigits = 6;     // RRGGBB
constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kMinutesPerHour = 60;

bool is_space(char c) { return c == ' ' || c == '\t'; }
// ASCII letters only, so the result does not depend on the locale and bytes from 0x80 up stay as
// they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A key as written ("Forced Subs", "time offset ") made comparable: lower case, no spaces.
// Empty when the text cannot be a key (keys are letters, '/' and spaces), so that a time
// such as "00:01" in a value is never taken for one.
std::string normalized_key(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (is_space(c)) continue;
    const char l = lower(c);
    if ((l < 'a' || l > 'z') && l != '/') return std::string();
    key += l;
  }
  return key;
}

// One "key: value, value" of a line. A line holds one or more of them, separated by commas:
// "timestamp: 00:00:01:000, filepos: 000000800", "custom colors: OFF, tridx: 0000, colors:
// 000000, ...". A comma-separated part that starts with no key belongs to the key before it.
struct Field {
  // In normalized form, so readers compare it with spellings such as "forcedsubs" or "fadein/out".
  std::string key;
  std::string_view text;  // everything after the colon up to the next key, trimmed
  // The same text cut at its commas, each piece trimmed. It has at least one element, possibly
  // empty, so front() is valid. Like `text`, these are views into the caller's bytes and hold only
  // while those exist.
  std::vector<std::string_view> values;
};

// False when a later part of the line starts with a key but its first part does not: a line
// such as "timestamp 00:00:01:000, filepos: 800" whose key is misspelt or damaged, which would
// otherwise pass for a line of an unknown key.
bool split_fields(std::string_view line, std::vector<Field>* fields) {
  fields->clear();
  bool first_is_key = true;
  size_t start = 0;
  // The end itself is included so that a trailing comma yields one more, empty part: "org: 1, 2,"
  // has three values and is refused as an origin.
  while (start <= line.size()) {
    size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) comma = line.size();
    std::string_view part = line.substr(start, comma - start);
    // Only the first colon of a part separates key from value, so "timestamp: 00:00:01:000" keeps
    // the colons of its time in the value.
    const size_t colon = part.find(':');
    std::string key = colon == std::string_view::npos ? std::string() : normalized_key(part.substr(0, colon));
    if (start == 0) first_is_key = !key.empty();
    if (!key.empty()) {
      const std::string_view value = part.substr(colon + 1);
      fields->push_back(Field{std::move(key), value, {trim(value)}});
    } else if (!fields->empty()) {
      // For "palette: 000000, ffffff" the second part has no colon and becomes the second value of
      // "palette", whose text then covers "000000, ffffff". The pointer arithmetic works because
      // both views lie in the same line.
      Field& field = fields->back();
      field.values.push_back(trim(part));
      // The text runs on over the comma to the end of this part.
      field.text =
          std::string_view(field.text.data(), static_cast<size_t>(part.data() + part.size() - field.text.data()));
    }
    start = comma + 1;
  }
  for (Field& field : *fields) field.text = trim(field.text);
  // A line without any key has no fields and passes as true; the parser then skips it like a blank
  // one.
  return first_is_key || fields->empty();
}

// The first byte of the line that no text holds (a NUL, a control character other than tab),
// or npos.
size_t control_byte_in(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // Unsigned, since a plain char may be negative from 0x80 up and would then count as below
    // 0x20, refusing names written in UTF-8 or a code page.
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return i;
  }
  return std::string_view::npos;
}

// The next line of `text`, taken off its front: lines end in LF, CRLF or CR alone (old Mac
// writers), the end not part of the line.
std::string_view next_line(std::string_view& text) {
  const size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) {
    const std::string_view line = text;
    text = std::string_view();
    return line;
  }
  const std::string_view line = text.substr(0, end);
  // CRLF is taken as one ending of two characters; counted as two endings it would add a blank
  // line each time and put the line numbers in error messages out of step. At least one character
  // is removed here, so the caller's loop ends.
  const size_t ending = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
  text.remove_prefix(end + ending);
  return line;
}

// Unsigned decimal number with blanks around it allowed. The limit is on length, leading zeros
// included: with 9 digits "000000800" is read as 800, but a tenth digit is refused whatever its
// value. Empty text is no number, not 0.
std::optional<uint64_t> parse_digits(std::string_view text, size_t max_digits) {
  text = trim(text);
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// The sign is taken off first and the digits go through parse_digits, so a second sign as in "+-5"
// fails there. With at most 9 digits the negation cannot overflow.
std::optional<int64_t> parse_signed(std::string_view text) {
  text = trim(text);
  int64_t sign = 1;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  const std::optional<uint64_t> digits = parse_digits(text, kMaxDecimalDigits);
  if (!digits) return std::nullopt;
  return sign * static_cast<int64_t>(*digits);
}

// Both letter cases are accepted, but no "0x" prefix, since 'x' is not a digit. The length limit
// keeps the value from overflowing: 15 digits stay below 2^60, so a file position also fits a
// signed 64-bit number.
std::optional<uint64_t> parse_hex(std::string_view text, size_t max_digits) {
  text = trim(text);
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const char l = lower(c);
    int digit = -1;
    if (l >= '0' && l <= '9') digit = l - '0';
    if (l >= 'a' && l <= 'f') digit = l - 'a' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return value;
}

// [sign]HH:MM:SS:mmm in milliseconds; the fields may have any number of digits (writers
// differ), and are not limited to a clock's ranges: 00:00:75:000 is 75 s.
std::optional<int64_t> parse_clock_time(std::string_view text) {
  text = trim(text);
  int64_t sign = 1;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  std::array<uint64_t, 4> parts{};
  for (size_t i = 0; i < parts.size(); ++i) {
    // The first three fields must end in a colon, while the last takes all that is left. A fifth
    // field as in "00:00:01:000:5" therefore reaches parse_digits as "000:5" and is refused, as is
    // an empty field.
    const size_t colon = i + 1 < parts.size() ? text.find(':') : text.size();
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<uint64_t> part = parse_digits(text.substr(0, colon), kMaxDecimalDigits);
    if (!part) return std::nullopt;
    parts[i] = *part;
    text.remove_prefix(colon == text.size() ? colon : colon + 1);
  }
  // "00:01:02:003" gives ((0 * 60 + 1) * 60 + 2) * 1000 + 3 = 62003. Nine digits of hours come to
  // about 3.6e15 ms, so the sum cannot wrap before the range check below it.
  const uint64_t ms =
      ((parts[0] * kMinutesPerHour + parts[1]) * kSecondsPerMinute + parts[2]) * kMsPerSecond + parts[3];
  if (ms > static_cast<uint64_t>(kMaxTimelineMs)) return std::nullopt;
  return sign * static_cast<int64_t>(ms);
}

std::optional<bool> parse_switch(std::string_view text) {
  text = trim(text);
  if (equals_ignoring_case(text, "on") || text == "1") return true;
  if (equals_ignoring_case(text, "off") || text == "0") return false;
  return std::nullopt;
}

// Packs the two letters in lower case, the first in the high byte: "EN" gives 0x656E. 0 stands for
// no language code; the text itself is kept in the stream beside it.
uint16_t language_code_of(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.size() != 2 || !letter(text[0]) || !letter(text[1])) return 0;  // "--", "und": none
  return static_cast<uint16_t>((lower(text[0]) << 8) | lower(text[1]));
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string hex_byte(unsigned char byte) {
  const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[byte >> 4] + digits[byte & 0xF];
}

// One line's fault: "line 12: time stamp '00:0x:01:000' cannot be read".
Error at_line(int32_t line, const std::string& what) {
  return make_error("line " + std::to_string(line) + ": " + what);
}

// Returns the first field with that key, so a repeated key on a line has no effect here. The
// pointer refers into the given vector and is good until split_fields refills it for the next
// line.
const Field* find_field(const std::vector<Field>& fields, std::string_view key) {
  for (const Field& field : fields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

// Holds the index while it grows, plus the running delay of the current stream. An object serves
// for one parse, because the finished index is moved out of it.
class IndexParser {
 public:
  Result<VobSubIndex> parse(ByteView bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Left in place, the mark would be part of the first line's key, which then holds bytes that
    // are not letters and is no longer taken for a key.
    if (text.size() >= sizeof kByteOrderMark && std::memcmp(text.data(), kByteOrderMark, sizeof kByteOrderMark) == 0) {
      text.remove_prefix(sizeof kByteOrderMark);
    }
    int32_t number = 0;
    while (!text.empty()) {
      std::string_view line = next_line(text);
      // Blank and comment lines are counted too, so the number matches what an editor shows.
      ++number;
      // Cut before the control character check and the split, so anything may stand in a comment,
      // colons and control bytes included. A '#' inside a value starts a comment as well.
      const size_t comment = line.find(kCommentStart);
      if (comment != std::string_view::npos) line = line.substr(0, comment);
      // Text with a NUL or a control byte in it is damage, never a writer's own key to pass over.
      if (const size_t bad = control_byte_in(line); bad != std::string_view::npos) {
        return at_line(number, "byte " + std::to_string(bad + 1) + " is a control character (" +
                                   hex_byte(static_cast<unsigned char>(line[bad])) + "), not text");
      }
      if (!split_fields(line, &fields_)) {
        return at_line(number, quoted(trim(line)) + " has no key before its first colon");
      }
      if (fields_.empty()) continue;
      Status done = read_line(number);
      if (!done) return done.error();
    }
    return std::move(index_);
  }

 private:
  // Only the first key of the line decides; the later ones, such as "filepos" or "index", are
  // looked up by the reader chosen. The keys from "scale" down are kept as text without a check,
  // and a repeated line replaces the earlier one.
  Status read_line(int32_t line) {
    const Field& first = fields_.front();
    const std::string& key = first.key;
    if (key == "timestamp") return read_time_stamp(line);
    if (key == "delay") return read_delay(line, first.text);
    if (key == "id") return read_id(line);
    if (key == "size") return read_size(line, first.text);
    if (key == "org") return read_origin(line, first);
    if (key == "timeoffset") return read_time_offset(line, first.text);
    if (key == "forcedsubs") return read_forced(line, first.text);
    if (key == "palette") return read_palette(line, first);
    if (key == "customcolors") return read_custom_colors(line);
    if (key == "langidx") return read_default_substream(line, first.text);
    if (key == "scale") index_.scale = std::string(first.text);
    if (key == "alpha") index_.alpha = std::string(first.text);
    if (key == "smooth") index_.smooth = std::string(first.text);
    if (key == "fadein/out") index_.fade_in_out = std::string(first.text);
    if (key == "align") index_.align = std::string(first.text);
    return success();
  }

  // Adds a unit to the stream opened last. The written time and the delay in force are stored
  // apart, and their combined start must fit the timeline. The file's time offset is not worked in
  // here, since its line may still follow.
  Status read_time_stamp(int32_t line) {
    if (index_.streams.empty()) return at_line(line, "time stamp before any 'id:' line");
    const Field& stamp = fields_.front();
    const std::optional<int64_t> time = parse_clock_time(stamp.text);
    if (!time) return at_line(line, "time stamp " + quoted(stamp.text) + " cannot be read");
    const Field* position = find_field(fields_, "filepos");
    if (position == nullptr) return at_line(line, "time stamp without a file position ('filepos:')");
    const std::optional<uint64_t> filepos = parse_hex(position->text, kMaxFileposDigits);
    if (!filepos) return at_line(line, "file position " + quoted(position->text) + " cannot be read");
    VobSubUnitStamp unit;
    unit.time_ms = *time;
    unit.delay_ms = delay_ms_;
    unit.filepos = static_cast<int64_t>(*filepos);
    unit.line = line;
    const int64_t start = unit.start_ms();
    if (!fits_timeline_ms(start)) {
      return at_line(line, "time stamp " + quoted(stamp.text) + " with the delays before it is out of range");
    }
    index_.streams.back().units.push_back(unit);
    return success();
  }

  Status read_delay(int32_t line, std::string_view text) {
    const std::optional<int64_t> delay = parse_clock_time(text);
    if (!delay) return at_line(line, "delay " + quoted(text) + " cannot be read");
    const int64_t sum = delay_ms_ + *delay;
    if (!fits_timeline_ms(sum)) return at_line(line, "delays add up beyond range");
    // A delay before the first id line shifts nothing: delays belong to a stream.
    if (!index_.streams.empty()) delay_ms_ = sum;
    return success();
  }

  Status read_id(int32_t line) {
    const Field& id = fields_.front();
    VobSubStream stream;
    stream.language = std::string(id.text);
    stream.language_code = language_code_of(id.text);
    stream.line = line;
    // Without "index:" the stream gets the number of streams before it. That can collide with a
    // number given outright: after a first line with "index: 1", a second without one also gets 1
    // and is refused as a duplicate.
    stream.index = static_cast<int>(index_.streams.size());
    if (const Field* index = find_field(fields_, "index")) {
      const std::optional<uint64_t> value = parse_digits(index->text, kMaxDecimalDigits);
      if (!value || *value >= static_cast<uint64_t>(kVobSubStreamCount)) {
        return at_line(line, "stream index " + quoted(index->text) + " cannot be read (0 to 31)");
      }
      stream.index = static_cast<int>(*value);
    }
    for (const VobSubStream& other : index_.streams) {
      if (other.index == stream.index) {
        return at_line(line, "stream index " + std::to_string(stream.index) + " was given before, on line " +
                                 std::to_string(other.line));
      }
    }
    // Only the counted default can get here with 32, as a written index was checked above. It
    // takes 32 streams already there, holding 0 to 31.
    if (stream.index >= kVobSubStreamCount) return at_line(line, "more than 32 streams");
    index_.streams.push_back(std::move(stream));
    // The new stream starts undelayed; otherwise the delays of the stream before it would shift
    // its units too.
    delay_ms_ = 0;
    return success();
  }

  Status read_size(int32_t line, std::string_view text) {
    const size_t x = text.find_first_of("xX");
    const std::optional<uint64_t> width =
        x == std::string_view::npos ? std::nullopt : parse_digits(text.substr(0, x), kMaxDecimalDigits);
    // Parsed only when the width was read, which also means that an 'x' was found; without one, x
    // + 1 would wrap round to 0. "720x576" splits at position 3 into 720 and 576, and blanks
    // around either number are allowed.
    const std::optional<uint64_t> height = width ? parse_digits(text.substr(x + 1), kMaxDecimalDigits) : std::nullopt;
    if (!width || !height || *width == 0 || *height == 0)
      return at_line(line, "frame size " + quoted(text) + " cannot be read");
    if (*width > static_cast<uint64_t>(kVobSubMaxFrameSide) || *height > static_cast<uint64_t>(kVobSubMaxFrameSide)) {
      return at_line(line, "frame size " + quoted(text) + " is beyond " + std::to_string(kVobSubMaxFrameSide) + "x" +
                               std::to_string(kVobSubMaxFrameSide));
    }
    index_.has_size = true;
    index_.width = static_cast<int32_t>(*width);
    index_.height = static_cast<int32_t>(*height);
    return success();
  }

  Status read_origin(int32_t line, const Field& field) {
    // Needs exactly two comma-separated values. Negative coordinates are allowed, down to the same
    // limit as positive ones.
    const std::optional<int64_t> x = field.values.size() == 2 ? parse_signed(field.values[0]) : std::nullopt;
    const std::optional<int64_t> y = x ? parse_signed(field.values[1]) : std::nullopt;
    if (!x || !y || *x < -kVobSubMaxFrameSide || *x > kVobSubMaxFrameSide || *y < -kVobSubMaxFrameSide ||
        *y > kVobSubMaxFrameSide) {
      return at_line(line, "origin " + quoted(field.text) + " cannot be read (X, Y)");
    }
    index_.origin_x = static_cast<int32_t>(*x);
    index_.origin_y = static_cast<int32_t>(*y);
    return success();
  }

  // Milliseconds, or a clock time as delays are written.
  Status read_time_offset(int32_t line, std::string_view text) {
    // A colon tells the two forms apart: "-250" is -250 ms, "00:00:01:000" is 1000 ms. Unlike a
    // delay, the offset is not summed; a later line replaces it.
    std::optional<int64_t> offset =
        text.find(':') == std::string_view::npos ? parse_signed(text) : parse_clock_time(text);
    if (!offset || !fits_timeline_ms(*offset)) {
      return at_line(line, "time offset " + quoted(text) + " cannot be read");
    }
    index_.time_offset_ms = *offset;
    return success();
  }

  Status read_forced(int32_t line, std::string_view text) {
    const std::optional<bool> on = parse_switch(text);
    if (!on) return at_line(line, "forced subs " + quoted(text) + " is neither ON nor OFF");
    index_.forced_only = *on;
    return success();
  }

  // `count` colours RRGGBB from the values of a field.
  template <size_t kCount>
  Status read_colors(int32_t line, const char* name, const std::vector<std::string_view>& values,
                     std::array<uint32_t, kCount>* colors) {
    // The count must match the target array exactly, so a short list is an error and leaves no
    // colour silently at its old value.
    if (values.size() != kCount) {
      return at_line(line, std::string(name) + " has " + std::to_string(values.size()) + " colours, not " +
                               std::to_string(kCount));
    }
    for (size_t i = 0; i < kCount; ++i) {
      const std::optional<uint64_t> color = parse_hex(values[i], kMaxColorDigits);
      if (!color) return at_line(line, std::string(name) + " colour " + quoted(values[i]) + " cannot be read (RRGGBB)");
      (*colors)[i] = static_cast<uint32_t>(*color);
    }
    return success();
  }

  Status read_palette(int32_t line, const Field& field) {
    // The colours go straight into the index. A bad one can leave the palette half filled, but the
    // parse then returns the error and not the index.
    NORVIX_TRY(read_colors(line, "palette", field.values, &index_.palette));
    index_.has_palette = true;
    return success();
  }

  Status read_custom_colors(int32_t line) {
    const Field& first = fields_.front();
    // The first value rather than the whole text, so that further parts without a key after ON or
    // OFF do not spoil the switch.
    const std::optional<bool> on = parse_switch(first.values.front());
    if (!on) return at_line(line, "custom colors " + quoted(first.values.front()) + " is neither ON nor OFF");
    std::array<bool, 4> transparent{};
    if (const Field* tridx = find_field(fields_, "tridx")) {
      const std::string_view bits = tridx->text;
      if (bits.size() != transparent.size() || bits.find_first_not_of("01") != std::string_view::npos) {
        return at_line(line, "tridx " + quoted(bits) + " cannot be read (four digits 0 or 1)");
      }
      // The leftmost digit belongs to colour 0: "1000" makes only the first of the four
      // transparent. Without "tridx:" none is.
      for (size_t i = 0; i < transparent.size(); ++i) transparent[i] = bits[i] == '1';
    }
    std::array<uint32_t, 4> colors{};
    if (const Field* given = find_field(fields_, "colors")) {
      NORVIX_TRY(read_colors(line, "colors", given->values, &colors));
    } else if (*on) {
      return at_line(line, "custom colors ON without 'colors:'");
    }
    // Stored only once all parts of the line have been read, and replaced together, so the switch,
    // the transparency and the colours come from the same line.
    index_.custom_colors = *on;
    index_.transparent = transparent;
    index_.colors = colors;
    return success();
  }

  // Checks the range only. Whether a stream with that index exists cannot be told here, because
  // this line may come before the id lines.
  Status read_default_substream(int32_t line, std::string_view text) {
    const std::optional<uint64_t> value = parse_digits(text, kMaxDecimalDigits);
    if (!value || *value >= static_cast<uint64_t>(kVobSubStreamCount)) {
      return at_line(line, "langidx " + quoted(text) + " cannot be read (0 to 31)");
    }
    index_.default_substream = static_cast<int>(*value);
    return success();
  }

  VobSubIndex index_;
  int64_t delay_ms_ = 0;       // the current stream's delays so far
  std::vector<Field> fields_;  // of the line being read, kept for its capacity
};

}  // namespace

// Needs just the start of a file: a byte order mark is skipped, then the signature must follow at
// once, in any letter case. A head too short to hold it gives false.
bool is_vobsub_index(ByteView head) {
  size_t start = 0;
  if (head.size() >= sizeof kByteOrderMark && std::memcmp(head.data(), kByteOrderMark, sizeof kByteOrderMark) == 0) {
    start = sizeof kByteOrderMark;
  }
  // Without the terminating NUL, which sizeof counts but a file does not hold.
  const size_t length = sizeof kVobSubSignature - 1;
  if (!head.contains(start, length)) return false;
  const std::string_view text(reinterpret_cast<const char*>(head.data()) + start, length);
  return equals_ignoring_case(text, kVobSubSignature);
}

// A fresh parser for each call, so no stream or delay carries over from one index to another.
Result<VobSubIndex> parse_vobsub_index(ByteView text) { return IndexParser().parse(text); }

}  // namespace norvix
