#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url/url.h"

namespace tallowmere {

// The built-in pages are served under a scheme of the shell's own, whatever the host; the program
// addresses them under one origin, whose host sits under the reserved ".invalid" domain.
inline constexpr std::string_view APP_SCHEME = "app";
inline constexpr std::string_view APP_ORIGIN = "app://tallowmere.invalid/";

// Whether the shell serves a built-in page under this address: any under its own scheme, and nothing
// else (an address with the same host under another scheme is not the shell's).
bool is_builtin_page(const Url& address);

// Looks up a built-in file by its exact path key ("/index.html").
using PageProvider = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view key)>;

struct ServedPage {
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// The page key for the part of a request address after the origin ("welcome.html?x#y" ->
// "/welcome.html", "" -> "/index.html").
std::string page_key_for_request(std::string_view path);

// Answers a request under the origin: the key, then the key with ".html", then with "/index.html",
// then the opening page. Nothing only when the table lacks even the opening page.
std::optional<ServedPage> serve_builtin_page(const PageProvider& provider, std::string_view path);

}  // namespace tallowmere
