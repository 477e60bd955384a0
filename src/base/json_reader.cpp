#include "base/json_reader.h"

namespace tallowmere {
namespace {

using Json = nlohmann::json;

// Checks the syntax and the nesting depth without building anything.
class DepthCheck final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool enter() { return ++m_depth <= JSON_MAX_DEPTH; }
  bool leave() {
    --m_depth;
    return true;
  }
  std::size_t m_depth = 0;
};

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

Result<Json> read_json_text(std::string_view text) {
  // The reader would skip a byte-order mark by itself.
  if (text.starts_with(BYTE_ORDER_MARK)) return Error{"a byte-order mark is not JSON"};
  DepthCheck check;
  if (!Json::sax_parse(text, &check)) return Error{"not one JSON text, or nested too deep"};
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{"not one JSON text"};
  return value;
}

}  // namespace tallowmere
