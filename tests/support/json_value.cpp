/*
 * Parses JSON text or a file with nlohmann-json and copies the tree, depth first, into JsonValue
 * objects that own their data. Both entry points go through the one recursive converter, which
 * fills the private fields as a friend of JsonValue. Lookups then touch just the copy and return
 * references into it or to a static null.
 */
#include "tests/support/json_value.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace norvix::testing {

// nlohmann-json parses; this copies its tree into the plain values the tests walk, with the
// lenient lookups they rely on (a missing member is null).
class JsonParser {
 public:
  static JsonValue convert(const nlohmann::json& in) {
    JsonValue out;
    switch (in.type()) {
      case nlohmann::json::value_t::boolean:
        out.kind_ = JsonValue::Kind::kBool;
        out.boolean_ = in.get<bool>();
        break;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float:
        out.kind_ = JsonValue::Kind::kNumber;
        // Integers pass through a double too, so they are exact up to 2^53 in magnitude.
        out.number_ = in.get<double>();
        break;
      case nlohmann::json::value_t::string:
        out.kind_ = JsonValue::Kind::kString;
        out.string_ = in.get<std::string>();
        break;
      case nlohmann::json::value_t::array:
        out.kind_ = JsonValue::Kind::kArray;
        for (const nlohmann::json& item : in) out.items_.push_back(convert(item));
        break;
      case nlohmann::json::value_t::object:
        out.kind_ = JsonValue::Kind::kObject;
        for (const auto& [key, member] : in.items()) out.members_.emplace(key, convert(member));
        break;
      default:
        break;  // null, and what a failed parse leaves
    }
    return out;
  }
};

JsonValue JsonValue::parse(const std::string& text) {
  // The false turns exceptions off: malformed text comes back as a discarded value, which
  // convert() leaves as kNull.
  return JsonParser::convert(nlohmann::json::parse(text, nullptr, false));
}

JsonValue JsonValue::parse_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return JsonValue();
  return JsonParser::convert(nlohmann::json::parse(in, nullptr, false));
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // Static, so the reference outlives the call and a chained lookup through missing members stays
  // valid.
  static const JsonValue null;
  auto it = members_.find(key);
  return it == members_.end() ? null : it->second;
}

const JsonValue& JsonValue::operator[](size_t index) const {
  static const JsonValue null;
  return index < items_.size() ? items_[index] : null;
}

}  // namespace norvix::testing
