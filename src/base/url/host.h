#pragma once

// Hosts (URL Standard, #hosts): parsing and serialising.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace tallowmere::url_detail {

using IPv4Address = std::uint32_t;
using IPv6Address = std::array<std::uint16_t, 8>;

// A domain, an opaque host or the empty host: all three are written out as their text.
struct HostText {
  std::string text;
};

using Host = std::variant<IPv4Address, IPv6Address, HostText>;

// Special URLs get domains and IP addresses; other schemes keep an opaque host.
enum class HostKind : std::uint8_t { Special, Opaque };

// #concept-host-parser. The input is well-formed UTF-8.
Result<Host> parse_host(std::string_view input, HostKind kind);

// #concept-ipv4-parser, #concept-ipv6-parser
Result<IPv4Address> parse_ipv4(std::string_view input);
Result<IPv6Address> parse_ipv6(std::string_view input);

// #ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

// #concept-host-serializer
std::string serialize_host(const Host& host);
void append_serialized_host(std::string& out, const Host& host);

}  // namespace tallowmere::url_detail
