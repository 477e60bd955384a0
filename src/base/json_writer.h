#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

// `text` as a JSON string, quotes included. The bytes are copied as they are except the double quote,
// the backslash and 0x00 to 0x1F, which are escaped; the solidus, 0x7F and every non-ASCII byte
// (U+2028 and U+2029 included) are not.
std::string json_string(std::string_view text);

// A compact JSON array of strings, in the given order.
std::string json_string_array(const std::vector<std::string_view>& items);

// A compact JSON object of string and null members, written with its keys in ascending byte order
// whatever order they were set in. Setting a key again replaces its value.
class JsonObject {
 public:
  JsonObject& set(std::string key, std::string value);
  JsonObject& set_null(std::string key);
  // A string when `value` holds one, else null.
  JsonObject& set_optional(std::string key, std::optional<std::string> value);

  std::string text() const;

 private:
  // std::string compares its characters as unsigned bytes, which gives the byte order of the keys.
  std::map<std::string, std::optional<std::string>> m_members;
};

}  // namespace tallowmere
