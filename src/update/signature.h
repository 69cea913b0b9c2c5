// Ed25519 detached signatures of release assets (libsodium). A signature is
// published as a further asset: 128 hex digits (64 bytes), surrounding white
// space ignored. Pure functions, safe from any thread.
#pragma once

#include <string_view>

#include "util/error.h"

namespace orefold::update {

// Succeeds exactly when `signature_text` is a valid signature of `message`
// by the key `public_key_hex` (64 hex digits).
Status VerifySignature(std::string_view message, std::string_view signature_text,
                       std::string_view public_key_hex);

}  // namespace orefold::update
