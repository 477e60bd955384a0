/*
 * Checks a release download against a base64-encoded minisign public key and signature text. It
 * then checks that the version named in the signature's trusted comment matches the announced
 * release version. Each step returns the first error it meets, so the version is looked at only
 * after the signature verifies.
 */
#include "update/release_verification.h"

#include <string>

#include "base/utf8.h"
#include "update/base64.h"
#include "update/minisign.h"
#include "update/semantic_version.h"

namespace tallowmere {
namespace {

Result<std::string> decode_signature_text(std::string_view signature_text) {
  auto bytes = decode_base64(signature_text);
  // A base64 failure passes the decoder's own error on; only bytes that are not UTF-8 get the
  // longer message.
  if (!bytes) return Error{bytes.error()};
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) {
    return Error{"The signature " + std::string(signature_text) +
                 " could not be decoded, please check if it is a valid base64 string. "
                 "The signature must be the contents "
                 "of the `.sig` file made by the packaging tool, as a string."};
  }
  return text;
}

}  // namespace

Status check_signed_version(std::string_view trusted_comment, std::string_view release_version,
                            bool require_signed_version) {
  constexpr std::string_view FIELD = "version:";
  std::size_t start = 0;
  // Fields are separated by tabs, and the first one beginning with version: decides: in
  // timestamp:1<tab>version:1.2.0 the second field gives 1.2.0.
  while (start <= trusted_comment.size()) {
    const std::size_t tab = trusted_comment.find('\t', start);
    const std::string_view field =
        trusted_comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (field.starts_with(FIELD)) {
      const std::string_view signed_version = field.substr(FIELD.size());
      const auto signed_parsed = parse_release_version(signed_version);
      const auto release_parsed = parse_release_version(release_version);
      // When either side fails to parse, the raw texts are compared byte for byte instead.
      const bool same = signed_parsed && release_parsed ? *signed_parsed == *release_parsed
                                                        : signed_version == release_version;
      if (same) return success();
      return Error{"The update was signed for version " + std::string(signed_version) +
                   " but the update endpoint announced version " + std::string(release_version) +
                   ". The endpoint response may have been tampered with to force installing a different "
                   "release."};
    }
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // A comment with no version field passes unless the caller requires one; an empty comment is one
  // empty field and ends up here too.
  if (require_signed_version) {
    return Error{"The signature does not name the version it was made for, and the update requires it"};
  }
  return success();
}

Status verify_release_signature(std::string_view key_text, std::string_view signature_text,
                                std::span<const std::uint8_t> release, std::string_view release_version,
                                bool require_signed_version) {
  const auto key_bytes = decode_base64(key_text);
  if (!key_bytes) return Error{key_bytes.error()};
  // The key text decodes to the key file's own two-line text, which is handed to the minisign
  // reader.
  const auto key = read_minisign_public_key(std::string(key_bytes->begin(), key_bytes->end()));
  if (!key) return Error{key.error()};

  const auto signature_file = decode_signature_text(signature_text);
  if (!signature_file) return Error{signature_file.error()};
  const auto signature = read_minisign_signature(*signature_file);
  if (!signature) return Error{signature.error()};

  if (Status verified = verify_minisign_signature(*key, *signature, release); !verified) return verified;
  return check_signed_version(signature->trusted_comment, release_version, require_signed_version);
}

}  // namespace tallowmere
