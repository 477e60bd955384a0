#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tallowmere {

using MinisignKeyId = std::array<std::uint8_t, 8>;

// The public half of a minisign key pair.
struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature file, read.
struct MinisignSignature {
  // "ED": the signature is over the BLAKE2b-512 hash of the file; "Ed": over the file itself.
  bool prehashed = true;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The key file's text (two lines) and the signature file's text (four lines), as the files hold them.
Result<MinisignPublicKey> read_minisign_public_key(std::string_view key_file);
Result<MinisignSignature> read_minisign_signature(std::string_view signature_file);

// The key identifiers agree, the file signature verifies, and the global signature covers the
// trusted comment.
Status verify_minisign_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                 std::span<const std::uint8_t> data);

}  // namespace tallowmere
