#pragma once

// Percent-encode sets and the encoders built on them (URL Standard, #percent-encoded-bytes).

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere::url_detail {

// Each set lists the ASCII code points it holds; every code point above U+007E belongs to all of them.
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

bool in_percent_encode_set(char32_t code_point, PercentEncodeSet set);

// #utf-8-percent-encode for one code point whose UTF-8 form is `bytes`.
void append_percent_encoded(std::string& out, char32_t code_point, std::string_view bytes,
                            PercentEncodeSet set);

void append_percent_encoded_byte(std::string& out, unsigned char byte);

// #percent-decode of a byte sequence.
std::string percent_decode(std::string_view input);

}  // namespace tallowmere::url_detail
