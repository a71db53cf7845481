#include "tests/support/json_value.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace norvix::testing {

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  bool value(JsonValue* out, int depth) {
    if (depth > 64) return false;
    skip_space();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out->kind_ = JsonValue::Kind::kString;
      return string(&out->string_);
    }
    if (literal("true")) {
      out->kind_ = JsonValue::Kind::kBool;
      out->boolean_ = true;
      return true;
    }
    if (literal("false")) {
      out->kind_ = JsonValue::Kind::kBool;
      return true;
    }
    if (literal("null")) return true;
    return number(out);
  }

  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) ++at_;
  }
  bool literal(const char* word) {
    std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool number(JsonValue* out) {
    const char* begin = text_.c_str() + at_;
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin) return false;
    at_ += static_cast<size_t>(end - begin);
    out->kind_ = JsonValue::Kind::kNumber;
    out->number_ = v;
    return true;
  }
  bool string(std::string* out) {
    ++at_;  // opening quote
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      switch (e) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          unsigned code = static_cast<unsigned>(std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16));
          at_ += 4;
          // The manifests are ASCII; other code points are kept as UTF-8 of the BMP.
          if (code < 0x80) {
            out->push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          } else {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          }
          break;
        }
        default: out->push_back(e);
      }
    }
    return false;
  }
  bool array(JsonValue* out, int depth) {
    out->kind_ = JsonValue::Kind::kArray;
    ++at_;
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
    for (;;) {
      JsonValue item;
      if (!value(&item, depth + 1)) return false;
      out->items_.push_back(std::move(item));
      skip_space();
      if (at_ >= text_.size()) return false;
      char c = text_[at_++];
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }
  bool object(JsonValue* out, int depth) {
    out->kind_ = JsonValue::Kind::kObject;
    ++at_;
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
    for (;;) {
      skip_space();
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !string(&key)) return false;
      skip_space();
      if (at_ >= text_.size() || text_[at_++] != ':') return false;
      JsonValue item;
      if (!value(&item, depth + 1)) return false;
      out->members_[key] = std::move(item);
      skip_space();
      if (at_ >= text_.size()) return false;
      char c = text_[at_++];
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }

  const std::string& text_;
  size_t at_ = 0;
};

JsonValue JsonValue::parse(const std::string& text) {
  JsonParser parser(text);
  JsonValue out;
  if (!parser.value(&out, 0) || !parser.at_end()) return JsonValue();
  return out;
}

JsonValue JsonValue::parse_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  static const JsonValue null;
  auto it = members_.find(key);
  return it == members_.end() ? null : it->second;
}

const JsonValue& JsonValue::operator[](size_t index) const {
  static const JsonValue null;
  return index < items_.size() ? items_[index] : null;
}

}  // namespace norvix::testing
