/*
 * Parses and serialises URL hosts. parse_host takes one of three paths. Bracketed text goes to
 * parse_ipv6. An opaque host is checked for forbidden code points and percent-encoded. Any other
 * host is percent-decoded, made well-formed UTF-8 and mapped by domain_to_ascii, then parsed as
 * IPv4 when its last label looks numeric. A failure comes back as a Result error carrying a reason
 * string from failure_reasons.h. append_serialized_host visits the Host variant and writes IPv4 as
 * dotted decimal, IPv6 in brackets with its longest zero run compressed, and text as it is.
 */
#include "base/url/host.h"

#include <optional>

#include "base/url/code_points.h"
#include "base/url/failure_reasons.h"
#include "base/url/idna.h"
#include "base/url/percent_encoding.h"
#include "base/utf8.h"

namespace tallowmere::url_detail {
namespace {

template <class T>
Result<T> fail(std::string_view reason) {
  return Error{std::string(reason)};
}

struct IPv4Number {
  std::uint64_t value;  // saturates just above 2^32: anything larger fails the same way
  bool validation_error;
};

// Saturating at 2^33 keeps value * radix within 64 bits (at most 2^37 + 15). It also stays above
// every valid address, so an oversized number still fails the range check in parse_ipv4.
constexpr std::uint64_t IPV4_NUMBER_CEILING = std::uint64_t{1} << 33;

// #ipv4-number-parser
std::optional<IPv4Number> parse_ipv4_number(std::string_view input) {
  // Step 1.
  if (input.empty()) return std::nullopt;
  // Steps 2-5: a "0x" prefix means hexadecimal, a leading zero octal.
  bool validation_error = false;
  unsigned radix = 10;
  // Only input of two or more bytes gets a prefix, so "0" stays decimal zero. "010" is octal 8,
  // and "0x" alone reaches step 6 as zero.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    validation_error = true;
    input.remove_prefix(1);
    radix = 8;
  }
  // Step 6.
  if (input.empty()) return IPv4Number{0, true};
  // Steps 7-8.
  std::uint64_t value = 0;
  for (const char c : input) {
    const auto code_point = static_cast<unsigned char>(c);
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(code_point)) {
      digit = hex_value(code_point);
    } else if (is_ascii_digit(code_point) && static_cast<unsigned>(code_point - '0') < radix) {
      digit = code_point - '0';
    } else {
      return std::nullopt;
    }
    // For "0x7F" this gives 7 * 16 + 15 = 127.
    value = value * radix + digit;
    if (value > IPV4_NUMBER_CEILING) value = IPV4_NUMBER_CEILING;
  }
  return IPv4Number{value, validation_error};
}

// #concept-opaque-host-parser
Result<Host> parse_opaque_host(std::string_view input) {
  // Step 1; steps 2 and 3 only report validation errors.
  for (const char c : input) {
    // Each byte of a multi-byte UTF-8 sequence is at or above 0x80 and so never forbidden; only
    // ASCII bytes can fail here.
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
      return fail<Host>(INVALID_DOMAIN_CHARACTER);
  }
  // Step 4.
  HostText host;
  host.text.reserve(input.size());
  for (std::size_t at = 0; at < input.size();) {
    // Decoding whole code points lets ASCII outside the C0 control set be copied as one byte,
    // while every other code point is written as its percent-encoded UTF-8 bytes.
    const auto decoded = decode_utf8_at(input, at);
    append_percent_encoded(host.text, decoded.code_point, input.substr(at, decoded.length),
                           PercentEncodeSet::C0Control);
    at += decoded.length;
  }
  return Host{std::move(host)};
}

void append_ipv4(std::string& out, IPv4Address address) {
  // #concept-ipv4-serializer: four decimal numbers, most significant first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned number = (address >> shift) & 0xFF;
    if (number >= 100) out += static_cast<char>('0' + number / 100);
    if (number >= 10) out += static_cast<char>('0' + number / 10 % 10);
    out += static_cast<char>('0' + number % 10);
    if (shift != 0) out += '.';
  }
}

void append_ipv6(std::string& out, const IPv6Address& address) {
  // #concept-ipv6-serializer step 2: compress the first longest run of two or more zero pieces.
  int compress = -1;
  // Starting longest at 1 admits only runs of two or more, and the strict comparison keeps the
  // first of equal runs. For 1:0:0:2:0:0:3:4, the run at index 1 is compressed.
  int longest = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && address[end] == 0)
      ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // The piece before the run already wrote its ':', so one more makes "::"; at index 0 both
      // are needed. 1:0:0:2:0:0:3:4 is written "1::2:0:0:3:4".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    // Lower-case hexadecimal without leading zeros.
    const std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zero digits are skipped, but the last digit always prints, so a zero piece becomes
      // "0".
      if (digit == 0 && !started && shift != 0) continue;
      started = true;
      out += HEX[digit];
    }
    if (i != 7) out += ':';
  }
}

}  // namespace

bool ends_in_a_number(std::string_view input) {
  // Steps 1-3: take the last label, ignoring one trailing dot.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const auto dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Step 4.
  if (!last.empty()) {
    bool all_digits = true;
    for (const char c : last)
      all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    // "a.09" ends in a number here even though parse_ipv4 will reject it as octal. "example.0x"
    // reaches step 5, where "0x" parses as zero.
    if (all_digits) return true;
  }
  // Step 5.
  return parse_ipv4_number(last).has_value();
}

Result<IPv4Address> parse_ipv4(std::string_view input) {
  // Steps 1-2: split on ".", dropping one empty last part.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t begin = 0;
  while (true) {
    const auto dot = input.find('.', begin);
    const auto part =
        input.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
    // Step 3: more than four parts.
    if (count == 4) return fail<IPv4Address>(INVALID_IPV4);
    // Step 5.
    const auto number = parse_ipv4_number(part);
    // An empty part is not a number and fails, as in "1..2" or in empty input.
    if (!number) return fail<IPv4Address>(INVALID_IPV4);
    numbers[count++] = number->value;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  // Step 7: only the last number may exceed 255.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail<IPv4Address>(INVALID_IPV4);
  }
  // Step 8: the last number fills the bytes the others left.
  const std::uint64_t last = numbers[count - 1];
  // The last number may use 5 - count bytes: below 2^32 for one part and below 256 for four.
  // "192.168.1" puts 1 in the low 16 bits, giving 192.168.0.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return fail<IPv4Address>(INVALID_IPV4);
  // Steps 9-13.
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i)
    ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<IPv4Address>(ipv4);
}

Result<IPv6Address> parse_ipv6(std::string_view input) {
  IPv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // Past the end, at returns END, a value that no character test matches, so every loop below
  // stops there.
  const auto at = [&](std::size_t i) -> char32_t {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : 0xFFFFFFFF;
  };
  constexpr char32_t END = 0xFFFFFFFF;
  const auto failure = [] { return fail<IPv6Address>(INVALID_IPV6); };

  // Step 5: a leading "::".
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return failure();
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // Step 6.
  while (at(pointer) != END) {
    if (piece_index == 8) return failure();
    // A ':' here follows a piece's own ':' and so marks "::"; a second one fails.
    if (at(pointer) == ':') {
      if (compress) return failure();
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits form a piece. A fifth digit is neither ':' nor END and fails below.
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + hex_value(at(pointer));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // Step 6.5: an IPv4 address in the last two pieces.
      if (length == 0) return failure();
      // The digits just read are read again as the first decimal IPv4 number, and the address must
      // fit in pieces 6 and 7.
      pointer -= length;
      if (piece_index > 6) return failure();
      int numbers_seen = 0;
      while (at(pointer) != END) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return failure();
          }
        }
        if (!is_ascii_digit(at(pointer))) return failure();
        while (is_ascii_digit(at(pointer))) {
          const unsigned number = at(pointer) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return failure();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return failure();
          ++pointer;
        }
        // Two numbers make one piece, so "192.168" gives 0xC0A8.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure();
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == END) return failure();
    } else if (at(pointer) != END) {
      return failure();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Step 7: move the pieces after the compression to the end.
  if (compress) {
    // For "1::2", compress is 1 and piece_index is 2. One swap moves piece 1 to piece 7, giving
    // 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Step 8.
    return failure();
  }
  return address;
}

Result<Host> parse_host(std::string_view input, HostKind kind) {
  // Step 1: a bracketed IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail<Host>(INVALID_IPV6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail<Host>(address.error());
    return Host{address.value()};
  }
  // Step 2.
  if (kind == HostKind::Opaque) return parse_opaque_host(input);
  // Steps 4-6: percent-decode, read as UTF-8, then map through UTS #46.
  // The input is well-formed already; only decoded bytes can break that.
  std::string decoded;
  std::string well_formed;
  std::string_view domain = input;
  // decoded and well_formed are declared in this scope because domain may view either of them
  // until domain_to_ascii has returned.
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
    if (!is_ascii(decoded)) {
      well_formed = replace_invalid_utf8(decoded);
      domain = well_formed;
    }
  }
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return fail<Host>(ascii_domain.error());
  // Step 7.
  if (ends_in_a_number(ascii_domain.value())) {
    auto address = parse_ipv4(ascii_domain.value());
    if (!address) return fail<Host>(address.error());
    return Host{address.value()};
  }
  // Step 8.
  return Host{HostText{std::move(ascii_domain.value())}};
}

void append_serialized_host(std::string& out, const Host& host) {
  struct Visitor {
    std::string& out;
    void operator()(IPv4Address address) const { append_ipv4(out, address); }
    void operator()(const IPv6Address& address) const {
      out += '[';
      append_ipv6(out, address);
      out += ']';
    }
    void operator()(const HostText& text) const { out += text.text; }
  };
  std::visit(Visitor{out}, host);
}

std::string serialize_host(const Host& host) {
  std::string out;
  append_serialized_host(out, host);
  return out;
}

}  // namespace tallowmere::url_detail
