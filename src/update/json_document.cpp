/*
 * Scans bracket depth first, then hands the text to nlohmann's non-throwing parser; each step
 * reports its own failure text.
 */
#include "update/json_document.h"

namespace tallowmere {
namespace {

// Counts bracket depth outside strings. Texts that are not JSON at all may pass; the parser refuses them.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Brackets inside strings are skipped, and an escaped quote does not end a string: in "a\"[" the
  // bracket is not counted.
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // Fails on the 128th unclosed opening bracket, since the limit is 127.
        if (++depth > JSON_MAX_DEPTH) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

Result<nlohmann::json> read_json_document(std::string_view text) {
  if (!nesting_within_limit(text)) {
    return Result<nlohmann::json>::failure("recursion limit exceeded");
  }
  // With exceptions off, a parse error yields a discarded value instead of a throw, checked on the
  // next line.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Result<nlohmann::json>::failure("the text is not one JSON value");
  return value;
}

}  // namespace tallowmere
