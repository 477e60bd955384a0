#pragma once

// The reasons a parse fails with, as the user sees them. Each failing step of the standard maps to the
// reason that names it:
//
//   step that fails                                                  reason
//   no scheme state: no base, or a base with an opaque path          RELATIVE_WITHOUT_BASE
//   authority state: "@" followed by nothing                         EMPTY_HOST
//   host state: ":" with nothing before it; special URL, no host     EMPTY_HOST
//   domain to ASCII: a UTS #46 error, or an empty result             INVALID_IDN
//   port state: a non-digit, or a number above 65535                 INVALID_PORT
//   IPv4 parser (a host that ends in a number)                       INVALID_IPV4
//   host parser: "[" without "]"; any IPv6 parser step               INVALID_IPV6
//   opaque host parser: forbidden host code point                    INVALID_DOMAIN_CHARACTER
//   domain to ASCII: forbidden domain code point                     INVALID_DOMAIN_CHARACTER
//   input, or the written-out URL, longer than 4 GB                  TOO_LONG

#include <string_view>

namespace tallowmere::url_detail {

inline constexpr std::string_view RELATIVE_WITHOUT_BASE = "relative URL without a base";
inline constexpr std::string_view EMPTY_HOST = "empty host";
inline constexpr std::string_view INVALID_IDN = "invalid international domain name";
inline constexpr std::string_view INVALID_PORT = "invalid port number";
inline constexpr std::string_view INVALID_IPV4 = "invalid IPv4 address";
inline constexpr std::string_view INVALID_IPV6 = "invalid IPv6 address";
inline constexpr std::string_view INVALID_DOMAIN_CHARACTER = "invalid domain character";
inline constexpr std::string_view TOO_LONG = "URLs more than 4 GB are not supported";

}  // namespace tallowmere::url_detail
