/*
 * Tests the strict Base64 decoder. Canonical padded text decodes to its bytes, and each fault
 * yields one message naming either the first offending symbol and its offset, the input length,
 * the padding, or non-zero unused bits in the last symbol.
 */
#include <gtest/gtest.h>

#include "update/base64.h"

namespace tallowmere {
namespace {

// Padding is required: "Zg==" gives one byte and "Zm8=" gives two. The alphabet uses '+' and '/',
// not the URL-safe symbols.
TEST(Base64, DecodesCanonicalText) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {{"", ""},        {"Zg==", "f"},          {"Zm8=", "fo"},
               {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"+/8=", "\xfb\xff"}};
  for (const auto& c : cases) {
    const auto decoded = decode_base64(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << c.text;
  }
}

// A length of 1 modulo 4 is a length error, while 2 or 3 unpadded symbols report invalid padding.
// A '=' outside the last one or two places of the final group is named at its offset. 'h' decodes
// to 33, 0b00100001; as the last symbol of "Zh==", its low four bits 0001 are not zero, so it is
// refused.
TEST(Base64, NamesTheFirstFault) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
      // A stray last byte is named before an earlier bad symbol.
      {"Z!9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9vYmF\xc3", "Invalid symbol 195, offset 7."},
      {"Zm9 v", "Invalid symbol 32, offset 3."},
      {"Zm==Zm==", "Invalid symbol 61, offset 2."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"====", "Invalid symbol 61, offset 0."},
      // A symbol after padding names the first padding byte.
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zg==Zg", "Invalid symbol 61, offset 2."},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid symbol 61, offset 5."},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9v=", "Invalid symbol 61, offset 4."},
      // The unused low bits of the last symbol must be zero.
      {"Zh==", "Invalid last symbol 0x68 ('h') at offset 1, decoded as 0b00100001."},
      {"Zm9=", "Invalid last symbol 0x39 ('9') at offset 2, decoded as 0b00111101."},
      {"Zm9vZ/==", "Invalid last symbol 0x2f ('/') at offset 5, decoded as 0b00111111."},
  };
  // Each row must fail, and the message must match exactly, because callers show it as it is.
  for (const auto& c : cases) {
    const auto decoded = decode_base64(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tallowmere
