#pragma once

#include <string_view>

namespace tallowmere {

// The minisign public key releases must be signed with, as the base64 text of its two-line key file.
// Each program links the one definition it trusts: the shipped program the key of the build's settings
// (tallowmere_update_key), the test build's second program a key made for the tests, so the shipped
// program never holds another.
std::string_view update_public_key();

}  // namespace tallowmere
