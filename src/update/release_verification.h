#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"

namespace tallowmere {

// Checks a downloaded release against the configured key: key_text and signature_text are the
// base64-wrapped key and signature files, release_version the normalised version the server announced.
// A "version:" field of the trusted comment must name that version; without such a field the release
// passes unless require_signed_version is set.
Status verify_release_signature(std::string_view key_text, std::string_view signature_text,
                                std::span<const std::uint8_t> release, std::string_view release_version,
                                bool require_signed_version);

// Just the trusted-comment rule of verify_release_signature.
Status check_signed_version(std::string_view trusted_comment, std::string_view release_version,
                            bool require_signed_version);

}  // namespace tallowmere
