/*
 * Classifies a release download by comparing its leading bytes with fixed signatures, tried in
 * turn: program, package, then the four archive forms.
 */
#include "update/release_file_kind.h"

#include <algorithm>
#include <array>

namespace tallowmere {
namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
  // The length check comes first so that input shorter than the prefix, including empty input, is
  // never read past its end; such input never matches.
  return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

ReleaseFileKind recognise_release_file(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 2> PROGRAM = {'M', 'Z'};
  static constexpr std::array<std::uint8_t, 8> COMPOUND_FILE = {0xD0, 0xCF, 0x11, 0xE0,
                                                                0xA1, 0xB1, 0x1A, 0xE1};
  static constexpr std::array<std::uint8_t, 4> ZIP_LOCAL = {'P', 'K', 3, 4};
  static constexpr std::array<std::uint8_t, 4> ZIP_EMPTY = {'P', 'K', 5, 6};
  static constexpr std::array<std::uint8_t, 4> ZIP_SPANNED = {'P', 'K', 7, 8};
  static constexpr std::array<std::uint8_t, 8> ZIP_SPANNED_MARKER = {'P', 'K', '0', '0', 'P', 'K', 3, 4};
  if (starts_with(bytes, PROGRAM)) return ReleaseFileKind::windows_program;
  if (starts_with(bytes, COMPOUND_FILE)) return ReleaseFileKind::windows_installer_package;
  // Any of the four archive signatures counts as an archive; input matching none is unknown.
  if (starts_with(bytes, ZIP_LOCAL) || starts_with(bytes, ZIP_EMPTY) || starts_with(bytes, ZIP_SPANNED) ||
      starts_with(bytes, ZIP_SPANNED_MARKER)) {
    return ReleaseFileKind::zip_archive;
  }
  return ReleaseFileKind::unknown;
}

}  // namespace tallowmere
