/*
 * Byte helpers shared by the icon tests: reading a file under icons/ whole, and reading a
 * big-endian 32-bit value.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tallowmere::test_support {

inline std::vector<std::uint8_t> read_icon_file(const std::string& name) {
  std::ifstream in(std::string(TALLOWMERE_SOURCE_DIR) + "/icons/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// bytes[at] is the highest byte; at + 3 must lie inside bytes.
inline std::uint32_t big_endian_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

}  // namespace tallowmere::test_support
