/*
 * Reads minisign public key and signature files from their text and verifies a signature over data
 * with libsodium's Ed25519. Each reader walks the file's lines with Lines, base64-decodes the
 * fixed lines and checks their lengths and the two-byte algorithm tag. It then copies the key
 * identifier and the key or signature bytes out by offset. Verification compares key identifiers,
 * checks the file signature, then checks the global signature over the signature bytes and trusted
 * comment.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "update/base64.h"

namespace tallowmere {
namespace {

constexpr std::string_view INVALID_ENCODING = "Invalid encoding in minisign data";
constexpr std::string_view UNSUPPORTED_ALGORITHM =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view TRUSTED_COMMENT_PREFIX = "trusted comment: ";

// Splits at line feeds, dropping a carriage return that ends a line, like a text file reader does.
class Lines {
 public:
  explicit Lines(std::string_view text) : m_rest(text) {}

  // A text ending in a line feed yields no empty last line, and a last line without a feed keeps
  // any carriage return: a\r\nb gives "a" and "b".
  std::optional<std::string_view> next() {
    if (m_done || m_rest.empty()) return std::nullopt;
    std::string_view line;
    if (const std::size_t feed = m_rest.find('\n'); feed != std::string_view::npos) {
      line = m_rest.substr(0, feed);
      m_rest = m_rest.substr(feed + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    } else {
      line = m_rest;
      m_done = true;
    }
    return line;
  }

 private:
  std::string_view m_rest;
  bool m_done = false;
};

template <class T>
Result<T> invalid_encoding() {
  // Each reader returns this one text for any malformed line, whatever the cause.
  return Error{std::string(INVALID_ENCODING)};
}

std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line) {
  auto bytes = decode_base64(line);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool sodium_ready() {
  // Initialised once on first use; sodium_init returns 1 when already initialised, so any
  // non-negative result counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view key_file) {
  Lines lines(key_file);
  if (!lines.next()) return invalid_encoding<MinisignPublicKey>();  // untrusted comment
  const auto key_line = lines.next();
  if (!key_line) return invalid_encoding<MinisignPublicKey>();
  const auto bytes = decode_line(*key_line);
  // 42 bytes: a two-byte algorithm tag, an 8-byte key identifier and a 32-byte public key, copied
  // out below by those offsets.
  if (!bytes || bytes->size() != 42) return invalid_encoding<MinisignPublicKey>();
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
    return Error{std::string(UNSUPPORTED_ALGORITHM)};
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view signature_file) {
  Lines lines(signature_file);
  if (!lines.next()) return invalid_encoding<MinisignSignature>();  // untrusted comment
  const auto signature_line = lines.next();
  if (!signature_line) return invalid_encoding<MinisignSignature>();
  const auto signature_bytes = decode_line(*signature_line);
  // 74 bytes: two-byte tag, 8-byte key identifier, 64-byte signature. All four lines are decoded
  // and measured before the tag is checked, so a malformed file reports invalid encoding first.
  if (!signature_bytes || signature_bytes->size() != 74) return invalid_encoding<MinisignSignature>();
  const auto comment_line = lines.next();
  if (!comment_line) return invalid_encoding<MinisignSignature>();
  const auto global_line = lines.next();
  if (!global_line) return invalid_encoding<MinisignSignature>();
  const auto global_bytes = decode_line(*global_line);
  if (!global_bytes || global_bytes->size() != 64) return invalid_encoding<MinisignSignature>();

  MinisignSignature signature;
  const std::uint8_t first = (*signature_bytes)[0];
  const std::uint8_t second = (*signature_bytes)[1];
  if (first != 'E' || (second != 'd' && second != 'D')) {
    return Error{std::string(UNSUPPORTED_ALGORITHM)};
  }
  // Only the second tag byte differs between the forms: an uppercase D selects the hashed form.
  signature.prehashed = second == 'D';
  std::copy_n(signature_bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(signature_bytes->begin() + 10, 64, signature.signature.begin());
  if (comment_line->size() < TRUSTED_COMMENT_PREFIX.size() ||
      !comment_line->starts_with(TRUSTED_COMMENT_PREFIX)) {
    return invalid_encoding<MinisignSignature>();
  }
  signature.trusted_comment = std::string(comment_line->substr(TRUSTED_COMMENT_PREFIX.size()));
  std::copy_n(global_bytes->begin(), 64, signature.global_signature.begin());
  return signature;
}

Status verify_minisign_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                 std::span<const std::uint8_t> data) {
  if (key.key_id != signature.key_id) {
    return Error{"The signature was created with a different key than the one provided"};
  }
  const Status failed = Error{"The signature verification failed"};
  if (!sodium_ready()) return failed;

  bool file_ok = false;
  if (signature.prehashed) {
    // Unkeyed BLAKE2b with a 64-byte output, which is the message a prehashed signature covers.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    file_ok = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                          key.key.data()) == 0;
  } else {
    file_ok = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                          key.key.data()) == 0;
  }
  // The file signature is checked before the global one; either failing gives the same text.
  if (!file_ok) return failed;

  // The global message is the 64 file-signature bytes followed directly by the trusted comment
  // text, without its prefix.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return failed;
  }
  return success();
}

}  // namespace tallowmere
