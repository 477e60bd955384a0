/*
 * Turns the viewer's first output line into a viewer address or a failure text. decide_handshake
 * runs judge_first_line and calls on the error output, through stopped_detail and
 * error_output_tail, only when the verdict is stopped.
 */
#include "viewer/viewer_handshake.h"

#include <optional>
#include <vector>

#include "base/json_reader.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "viewer/viewer_address.h"

namespace tallowmere {
namespace {

bool is_stopped(const FirstLine& line) {
  if (line.read_failed || line.bytes.empty()) return true;
  return !is_valid_utf8(line.bytes);
}

// A line cut at the limit may end inside a character: the whole characters before the cut, or none
// when the bytes are not UTF-8 even so.
std::optional<std::string_view> whole_characters(std::string_view bytes) {
  // Up to three trailing bytes are dropped, one at a time. For example, a line ending in two bytes
  // of a three-byte character fails at cuts 0 and 1 and passes at cut 2. Ill-formed bytes earlier
  // in the line give none.
  for (std::size_t cut = 0; cut < 4 && cut < bytes.size(); ++cut) {
    const std::string_view kept = bytes.substr(0, bytes.size() - cut);
    if (is_valid_utf8(kept)) return kept;
  }
  return std::nullopt;
}

}  // namespace

FirstLineVerdict judge_first_line(const FirstLine& line) {
  // An overlong line whose read failed falls through to is_stopped, which treats it as stopped.
  if (line.too_long && !line.read_failed) {
    const std::optional<std::string_view> kept = whole_characters(line.bytes);
    if (!kept) return ViewerStopped{};
    return HandshakeRefused{"unexpected output: " + std::string(trim_white_space(*kept))};
  }
  if (is_stopped(line)) return ViewerStopped{};

  // Trimming removes the line feed too, since U+000A has the White_Space property; is_stopped has
  // already guaranteed the valid UTF-8 that trim_white_space needs.
  const std::string s(trim_white_space(line.bytes));
  const auto value = read_json_text(s);
  if (!value) return HandshakeRefused{"unexpected output: " + s};
  if (!value->is_object()) return HandshakeRefused{"no url in: " + s};
  const auto member = value->find("url");
  // A "url" of another type, such as a number, gets the same text as a missing one.
  if (member == value->end() || !member->is_string()) return HandshakeRefused{"no url in: " + s};

  const std::string& u = member->get_ref<const std::string&>();
  Result<Url> address = parse_url(u);
  if (!address) return HandshakeRefused{"bad url " + u + ": " + address.error()};
  if (!is_local_viewer(*address)) return HandshakeRefused{"not a local address: " + address->href()};
  return ViewerReady{std::move(address).value()};
}

std::string error_output_tail(std::string_view error_output, std::size_t max_lines) {
  // An output that is not UTF-8 gives an empty tail, so stopped_detail shows only its first
  // sentence.
  if (!is_valid_utf8(error_output)) return {};
  std::vector<std::string_view> lines;
  std::string_view rest = error_output;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    // For example, "a\r\nb\n" gives the lines "a" and "b"; a carriage return not followed by a
    // line feed is kept.
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
  }
  // For example, eight lines with max_lines 6 start at index 2; max_lines 0 gives an empty tail.
  const std::size_t first = lines.size() > max_lines ? lines.size() - max_lines : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

std::string stopped_detail(std::string_view error_output) {
  return "the viewer stopped before it was ready.\n" + error_output_tail(error_output);
}

Result<Url> decide_handshake(const FirstLine& line, std::string_view error_output) {
  FirstLineVerdict verdict = judge_first_line(line);
  if (auto* ready = std::get_if<ViewerReady>(&verdict)) return std::move(ready->address);
  if (auto* refused = std::get_if<HandshakeRefused>(&verdict)) return Error{refused->detail};
  return Error{stopped_detail(error_output)};
}

}  // namespace tallowmere
