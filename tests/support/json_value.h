#pragma once
// JSON of the fixture manifests and tool reports as plain values, parsed by nlohmann-json
// (natively and cross-compiled). A malformed text gives a null value, so does a missing member.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvix::testing {

class JsonValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  static JsonValue parse(const std::string& text);
  static JsonValue parse_file(const std::string& path);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  double number() const { return number_; }
  int64_t integer() const { return static_cast<int64_t>(number_); }
  bool boolean() const { return boolean_; }
  const std::string& string() const { return string_; }
  const std::vector<JsonValue>& items() const { return items_; }
  const std::map<std::string, JsonValue>& members() const { return members_; }
  size_t size() const { return kind_ == Kind::kArray ? items_.size() : members_.size(); }
  // Missing members and items give a null value.
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](size_t index) const;

 private:
  friend class JsonParser;
  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::map<std::string, JsonValue> members_;
};

}  // namespace norvix::testing
