// Any bytes are a URL or a failure with a reason; a URL's href reads back as the same URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "base/url/idna.h"
#include "base/url/url.h"

namespace {

using tallowmere::parse_url;
using tallowmere::Url;

constexpr std::string_view FIXED_BASES[] = {
    "http://user:pass@example.com:8080/a/b/c?q=1#f",
    "file:///C:/dir/file",
    "file://host/share/x",
    "sc://opaque.host/p/q",
    "sc:opaque-path",
    "web+x:/.//double/",
    "https://[::1]/",
};

void check(bool condition) {
  if (!condition) std::abort();
}

void check_round_trip(const Url& url) {
  const auto again = parse_url(url.href());
  check(again.ok());
  check(again->href() == url.href());
  check(again->scheme() == url.scheme());
  check(again->username() == url.username());
  check(again->password() == url.password());
  check(again->host() == url.host());
  check(again->port() == url.port());
  check(again->path() == url.path());
  check(again->query() == url.query());
  check(again->fragment() == url.fragment());
  check(url.href().starts_with(url.serialize_without_fragment()));
}

// Mapping a domain in runs of labels gives what one pass over the whole domain gives.
void check_uts46_runs(std::string_view domain) {
  const auto whole = tallowmere::url_detail::uts46_to_ascii(domain, std::numeric_limits<std::size_t>::max());
  const auto in_runs = tallowmere::url_detail::uts46_to_ascii(domain, 3);
  check(whole.ok() == in_runs.ok());
  if (whole.ok()) check(whole.value() == in_runs.value());
}

}  // namespace

// The first byte picks the base: none, one of the fixed ones, or the text before the first NUL byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t choice = data[0] % (std::size(FIXED_BASES) + 2);
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::optional<Url> base;
  if (choice >= 1 && choice <= std::size(FIXED_BASES)) {
    base = parse_url(FIXED_BASES[choice - 1]).value();
  } else if (choice == std::size(FIXED_BASES) + 1) {
    const auto split = input.find('\0');
    if (split != std::string_view::npos) {
      auto parsed = parse_url(input.substr(0, split));
      if (parsed) base = std::move(parsed.value());
      input.remove_prefix(split + 1);
    }
  }

  if (choice == 0) check_uts46_runs(input);

  const auto url = parse_url(input, base ? &*base : nullptr);
  if (url) {
    check_round_trip(url.value());
  } else {
    check(!url.error().empty());
  }
  return 0;
}
