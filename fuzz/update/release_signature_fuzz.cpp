// The signature text of a manifest and the trusted comment: base64, the signature file, the version
// field and the verification. The input is SIGNATURE NUL VERSION NUL FILE; without a NUL the whole
// input is the signature text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "update/base64.h"
#include "update/minisign.h"
#include "update/release_verification.h"
#include "update/semantic_version.h"

namespace {

// A real key (throw-away), so a seed signature made with it verifies to the end.
constexpr std::string_view KEY_TEXT =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREFDRUU4ODgwRTEzNTQ2ClJXUkdOZUdBaU82c0RVWHp5dysv"
    "UUcrUk5ackR4UzgrTkVvUFkwd1hvVDVUNDZIbmc2ODhNVmxrCg==";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallowmere;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view signature = input;
  std::string_view version = "0.2.0";
  std::string_view file;
  if (const std::size_t first = input.find('\0'); first != std::string_view::npos) {
    signature = input.substr(0, first);
    const std::string_view rest = input.substr(first + 1);
    const std::size_t second = rest.find('\0');
    version = rest.substr(0, second);
    file = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
  }
  const auto decoded = decode_base64(signature);
  if (decoded) {
    const std::string text(decoded->begin(), decoded->end());
    (void)read_minisign_public_key(text);
    (void)read_minisign_signature(text);
  }
  (void)parse_release_version(version);
  (void)check_signed_version(input, version, true);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  (void)verify_release_signature(KEY_TEXT, signature, std::span<const std::uint8_t>(bytes, file.size()),
                                 version, false);
  return 0;
}
