/*
 * Decodes strict base64 text into bytes. A 256-entry table built at compile time maps each byte to
 * its six-bit value or INVALID. decode_base64 decodes every complete quad but the last through
 * that table, then checks the final quad for padding, length and unused bits. Its error texts name
 * the first offending byte.
 */
#include "update/base64.h"

#include <array>
#include <string>

namespace tallowmere {
namespace {

// Marks bytes outside the alphabet; it cannot clash with a real value, which is at most 63.
constexpr std::uint8_t INVALID = 0xff;
constexpr char PAD = '=';

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table)
    entry = INVALID;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = std::uint8_t(i);
  return table;
}

constexpr std::array<std::uint8_t, 256> DECODE_TABLE = make_decode_table();

// Every byte value has a table entry, so any input byte can be looked up.
std::uint8_t morsel_of(std::uint8_t byte) {
  return DECODE_TABLE[byte];
}

Result<std::vector<std::uint8_t>> invalid_symbol(std::size_t offset, std::uint8_t byte) {
  return Error{"Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + "."};
}

Result<std::vector<std::uint8_t>> invalid_last_symbol(std::size_t offset, std::uint8_t byte) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  std::string hex = "0x";
  if (byte >= 0x10) hex += HEX_DIGITS[byte >> 4];
  hex += HEX_DIGITS[byte & 0xf];
  // The hex text is padded on the left to four characters: 0x5 becomes " 0x5", while 0x52 stays
  // "0x52".
  if (hex.size() < 4) hex.insert(0, 4 - hex.size(), ' ');
  const std::string character = byte < 0x80 ? std::string(1, char(byte)) : std::string("\xEF\xBF\xBD");
  std::string bits = "0b";
  const std::uint8_t decoded = morsel_of(byte);
  // Shows the decoded six-bit value in eight bits, so 'R' decodes to 17 and shows as 0b00010001.
  for (int bit = 7; bit >= 0; --bit)
    bits += ((decoded >> bit) & 1) ? '1' : '0';
  return Error{"Invalid last symbol " + hex + " ('" + character + "') at offset " + std::to_string(offset) +
               ", decoded as " + bits + "."};
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const auto* input = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  const std::size_t remainder = length % 4;

  // A single stray byte at the end (a line feed, say) is named before anything else.
  if (remainder == 1) {
    const std::uint8_t last = input[length - 1];
    // A stray '=' or alphabet symbol falls through to the length check instead, so "TWFuT" ends
    // with "Invalid input length: 5".
    if (last != PAD && morsel_of(last) == INVALID) return invalid_symbol(length - 1, last);
  }

  // Every quad but the last holds four symbols; the last (complete or not) may carry padding.
  std::size_t body_length = length - remainder;
  // With no remainder, the last full quad is held back for the tail checks: "TWFuTWE=" decodes
  // "TWFu" here and "TWE=" below. An incomplete tail, as in "TWFuTQ", is left whole to the tail.
  if (remainder == 0 && body_length >= 4) body_length -= 4;

  std::vector<std::uint8_t> output;
  output.reserve(length / 4 * 3 + 3);
  for (std::size_t i = 0; i < body_length; i += 4) {
    std::uint32_t quad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint8_t morsel = morsel_of(input[i + j]);
      if (morsel == INVALID) return invalid_symbol(i + j, input[i + j]);
      // Four six-bit values fill 24 bits, which are split into three bytes, high byte first.
      quad = (quad << 6) | morsel;
    }
    output.push_back(std::uint8_t(quad >> 16));
    output.push_back(std::uint8_t(quad >> 8));
    output.push_back(std::uint8_t(quad));
  }

  std::size_t morsel_count = 0;
  std::size_t padding_count = 0;
  std::size_t first_padding = 0;
  std::uint8_t last_symbol = 0;
  std::array<std::uint8_t, 4> morsels{};
  for (std::size_t i = body_length; i < length; ++i) {
    const std::uint8_t byte = input[i];
    const std::size_t in_quad = i - body_length;
    if (byte == PAD) {
      // Padding may only follow at least two symbols of the quad.
      if (in_quad < 2) return invalid_symbol(i, byte);
      if (padding_count == 0) first_padding = i;
      ++padding_count;
      continue;
    }
    // A symbol after padding: name the first padding byte.
    if (padding_count > 0) return invalid_symbol(first_padding, PAD);
    last_symbol = byte;
    const std::uint8_t morsel = morsel_of(byte);
    if (morsel == INVALID) return invalid_symbol(i, byte);
    morsels[morsel_count++] = morsel;
  }

  // A single symbol holds six bits, too few for a byte. Empty input passes every check and gives
  // no bytes.
  if (length > 0 && morsel_count < 2) {
    return Error{"Invalid input length: " + std::to_string(body_length + morsel_count)};
  }
  // Symbols and padding must make a full quad, so unpadded input such as "TQ" is rejected because
  // 2 % 4 != 0.
  if ((padding_count + morsel_count) % 4 != 0) return Error{"Invalid padding"};

  // Two symbols give one byte and three give two (18 / 8 = 2). The symbols are packed from bit 31
  // down.
  const std::size_t bytes_to_append = morsel_count * 6 / 8;
  const std::uint32_t bits = (std::uint32_t(morsels[0]) << 26) | (std::uint32_t(morsels[1]) << 20) |
                             (std::uint32_t(morsels[2]) << 14) | (std::uint32_t(morsels[3]) << 8);
  // Bits of the last symbol that fall outside the output bytes must be zero (canonical encoding).
  const std::uint32_t unused_mask = bytes_to_append == 0 ? ~0u : (~0u >> (bytes_to_append * 8));
  // For "TWE=", two bytes are kept and the mask is 0x0000ffff, so the low two bits of E's value
  // (bits 14 and 15) must be zero. E is 4, so it passes.
  if (morsel_count > 0 && (bits & unused_mask) != 0) {
    return invalid_last_symbol(body_length + morsel_count - 1, last_symbol);
  }
  for (std::size_t i = 0; i < bytes_to_append; ++i)
    output.push_back(std::uint8_t(bits >> (24 - 8 * i)));
  return output;
}

}  // namespace tallowmere
