/*
 * Turns request paths under the shell's own scheme into keys of the page table and serves the
 * first key found, with its content type.
 */
#include "shell/builtin_pages.h"

#include "base/utf8.h"

namespace tallowmere {

bool is_builtin_page(const Url& address) {
  return address.scheme() == APP_SCHEME;
}

std::string page_key_for_request(std::string_view path) {
  // Example: "//docs/./a%20b/?x" is cut to "//docs/./a%20b/", loses its trailing slash, decodes to
  // "//docs/./a b", and after the leading slash is removed, empty and "." segments are dropped,
  // giving "/docs/a b". Backslashes split segments as well.
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = replace_invalid_utf8(percent_decode(path));
  std::string_view rest = decoded;
  // Checked after decoding, so "" and "/" both give the opening page.
  if (rest.empty()) return "/index.html";
  if (rest.front() == '/') rest.remove_prefix(1);

  std::string key;
  while (true) {
    const auto separator = rest.find_first_of("/\\");
    const auto segment = rest.substr(0, separator);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  return key;
}

std::optional<ServedPage> serve_builtin_page(const PageProvider& provider, std::string_view path) {
  const std::string key = page_key_for_request(path);
  // The fallbacks are tried in order, and the first body found wins. The content type follows the
  // candidate's name, not the request's.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto body = provider(candidate)) {
      // Every page in the table is HTML but the logo.
      const char* type = candidate.ends_with(".svg") ? "image/svg+xml" : "text/html";
      return ServedPage{std::move(*body), type};
    }
  }
  return std::nullopt;
}

}  // namespace tallowmere
