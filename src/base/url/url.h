#pragma once

// URLs as the WHATWG URL Standard parses and writes them out. A Url holds its serialisation and the
// places of its components inside it, so reading a component costs nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tallowmere {

namespace url_detail {
struct UrlRecord;
class UrlAccess;
}  // namespace url_detail

class Url {
 public:
  // The whole serialisation, with the fragment.
  const std::string& href() const { return m_href; }
  std::string serialize_without_fragment() const;

  // Without the ":".
  std::string_view scheme() const { return view(0, m_scheme_end); }
  std::string_view username() const { return view(m_username_begin, m_username_end); }
  std::string_view password() const { return view(m_password_begin, m_password_end); }
  // The host as it is written out ("127.0.0.1", "[::1]", "example.com"); "" for an empty host; nullopt
  // when the URL has none.
  std::optional<std::string> host() const;
  std::optional<std::uint16_t> port() const { return m_port; }
  // The serialised path: an opaque path as it stands, otherwise "/" before each segment.
  std::string_view path() const { return view(m_path_begin, m_path_end); }
  bool has_opaque_path() const { return m_opaque_path; }
  // Without the "?" and "#"; nullopt when the URL has none (as opposed to an empty one).
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  // Replace the query or the fragment with text that is already percent-encoded; nullopt removes it.
  void set_query(std::optional<std::string_view> already_encoded);
  void set_fragment(std::optional<std::string_view> already_encoded);

  bool operator==(const Url& other) const { return m_href == other.m_href; }

 private:
  friend class url_detail::UrlAccess;
  Url() = default;

  std::string_view view(std::size_t begin, std::size_t end) const {
    return std::string_view(m_href).substr(begin, end - begin);
  }

  static constexpr std::size_t ABSENT = std::string::npos;

  std::string m_href;
  // Offsets into m_href. The username, password and host are empty ranges when absent.
  std::size_t m_scheme_end = 0;
  std::size_t m_username_begin = 0;
  std::size_t m_username_end = 0;
  std::size_t m_password_begin = 0;
  std::size_t m_password_end = 0;
  std::size_t m_host_begin = 0;
  std::size_t m_host_end = 0;
  std::size_t m_path_begin = 0;
  std::size_t m_path_end = 0;
  std::size_t m_query_begin = ABSENT;     // the "?" when there is a query
  std::size_t m_fragment_begin = ABSENT;  // the "#" when there is a fragment
  std::optional<std::uint16_t> m_port;
  bool m_has_host = false;
  bool m_opaque_path = false;
};

// The basic URL parser, with an optional base. A failure's text is the reason the input is no URL.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The application/x-www-form-urlencoded byte serializer over the text's UTF-8 bytes: A-Z a-z 0-9 * - . _
// stay, a space becomes "+", any other byte "%XX" in upper-case hexadecimal.
std::string form_urlencode(std::string_view text);
// name=value pairs, each side encoded as above, joined with "&".
std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// Percent-decoding of bytes: each "%" followed by two hexadecimal digits becomes that byte; everything
// else, a stray "%" included, stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tallowmere
