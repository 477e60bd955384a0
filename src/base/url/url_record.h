#pragma once

// The URL record the parser fills in, and the bridge between it and Url's serialised form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url/url.h"

namespace tallowmere::url_detail {

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised
  std::optional<std::uint16_t> port;
  // An opaque path as it stands, or "/" before each of path_segments segments.
  std::string path;
  std::size_t path_segments = 0;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

class UrlAccess {
 public:
  // #concept-url-serializer, keeping the place of each component.
  static Result<Url> build(const UrlRecord& record);
  static std::optional<std::string_view> host_view(const Url& url) {
    if (!url.m_has_host) return std::nullopt;
    return url.view(url.m_host_begin, url.m_host_end);
  }
};

// #special-scheme and #default-port
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace tallowmere::url_detail
