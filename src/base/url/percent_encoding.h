#pragma once

// Percent-encode sets and the encoders built on them (URL Standard, #percent-encoded-bytes).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere::url_detail {

enum class PercentEncodeSet : std::uint8_t {
  C0Control,  // #c0-control-percent-encode-set
  Fragment,   // #fragment-percent-encode-set
  Query,      // #query-percent-encode-set
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

namespace percent_encode_tables {

// The ASCII members of each set; every code point above U+007E belongs to all of them.
using AsciiSet = std::array<bool, 128>;

constexpr AsciiSet with(AsciiSet set, std::string_view members) {
  for (const char c : members)
    set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr AsciiSet make_c0_control_set() {
  AsciiSet set{};
  for (int c = 0; c < 0x20; ++c)
    set[c] = true;
  set[0x7F] = true;
  return set;
}

// Each set extends the one before it, as the standard defines them.
inline constexpr AsciiSet C0_CONTROL = make_c0_control_set();
inline constexpr AsciiSet FRAGMENT = with(C0_CONTROL, " \"<>`");
inline constexpr AsciiSet QUERY = with(C0_CONTROL, " \"#<>");
inline constexpr AsciiSet SPECIAL_QUERY = with(QUERY, "'");
inline constexpr AsciiSet PATH = with(QUERY, "?^`{}");
inline constexpr AsciiSet USERINFO = with(PATH, "/:;=@[\\]|");
inline constexpr AsciiSet COMPONENT = with(USERINFO, "$%&+,");
inline constexpr AsciiSet FORM_URLENCODED = with(COMPONENT, "!'()~");

constexpr const AsciiSet& members(PercentEncodeSet set) {
  switch (set) {
    case PercentEncodeSet::C0Control:
      return C0_CONTROL;
    case PercentEncodeSet::Fragment:
      return FRAGMENT;
    case PercentEncodeSet::Query:
      return QUERY;
    case PercentEncodeSet::SpecialQuery:
      return SPECIAL_QUERY;
    case PercentEncodeSet::Path:
      return PATH;
    case PercentEncodeSet::Userinfo:
      return USERINFO;
    case PercentEncodeSet::Component:
      return COMPONENT;
    case PercentEncodeSet::FormUrlencoded:
      return FORM_URLENCODED;
  }
  return C0_CONTROL;
}

}  // namespace percent_encode_tables

constexpr bool in_percent_encode_set(char32_t code_point, PercentEncodeSet set) {
  return code_point > 0x7E || percent_encode_tables::members(set)[code_point];
}

// The length of the leading run of `text` that a set leaves as it is, stopping also at any byte for which
// `stops` holds. The parser copies such runs whole instead of going code point by code point.
template <class Stops>
std::size_t unencoded_run(std::string_view text, PercentEncodeSet set, Stops stops) {
  const auto& encoded = percent_encode_tables::members(set);
  std::size_t length = 0;
  while (length < text.size()) {
    const auto byte = static_cast<unsigned char>(text[length]);
    if (byte > 0x7E || encoded[byte] || stops(byte)) break;
    ++length;
  }
  return length;
}

// #utf-8-percent-encode for one code point whose UTF-8 form is `bytes`.
void append_percent_encoded(std::string& out, char32_t code_point, std::string_view bytes,
                            PercentEncodeSet set);

void append_percent_encoded_byte(std::string& out, unsigned char byte);

// #percent-decode of a byte sequence.
std::string percent_decode(std::string_view input);

}  // namespace tallowmere::url_detail
