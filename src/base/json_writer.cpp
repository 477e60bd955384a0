#include "base/json_writer.h"

#include <utility>

namespace tallowmere {

std::string json_string(std::string_view text) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    switch (byte) {
      case 0x22:
        quoted.append("\\\"");
        break;
      case 0x5C:
        quoted.append("\\\\");
        break;
      case 0x08:
        quoted.append("\\b");
        break;
      case 0x09:
        quoted.append("\\t");
        break;
      case 0x0A:
        quoted.append("\\n");
        break;
      case 0x0C:
        quoted.append("\\f");
        break;
      case 0x0D:
        quoted.append("\\r");
        break;
      default:
        if (byte < 0x20) {
          quoted.append("\\u00");
          quoted.push_back(HEX_DIGITS[byte >> 4]);
          quoted.push_back(HEX_DIGITS[byte & 0x0F]);
        } else {
          quoted.push_back(character);
        }
    }
  }
  quoted.push_back('"');
  return quoted;
}

std::string json_string_array(const std::vector<std::string_view>& items) {
  std::string array = "[";
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (index != 0) array.push_back(',');
    array.append(json_string(items[index]));
  }
  array.push_back(']');
  return array;
}

JsonObject& JsonObject::set(std::string key, std::string value) {
  m_members.insert_or_assign(std::move(key), std::optional<std::string>(std::move(value)));
  return *this;
}

JsonObject& JsonObject::set_null(std::string key) {
  m_members.insert_or_assign(std::move(key), std::nullopt);
  return *this;
}

JsonObject& JsonObject::set_optional(std::string key, std::optional<std::string> value) {
  m_members.insert_or_assign(std::move(key), std::move(value));
  return *this;
}

std::string JsonObject::text() const {
  std::string object = "{";
  bool first = true;
  for (const auto& [key, value] : m_members) {
    if (!first) object.push_back(',');
    first = false;
    object.append(json_string(key));
    object.push_back(':');
    object.append(value ? json_string(*value) : std::string("null"));
  }
  object.push_back('}');
  return object;
}

}  // namespace tallowmere
