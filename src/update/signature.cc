/*
 * Checks a detached Ed25519 signature with libsodium: the library is started, the key and the
 * signature are decoded from hex at their exact sizes, and crypto_sign_verify_detached decides;
 * each step that fails returns its own refusal text.
 */
#include "update/signature.h"

#include <sodium.h>

#include "util/hex.h"
#include "util/text.h"

namespace orefold::update {
namespace {

// Fails both for bad hex and for any size but `bytes`; callers replace the message with their own.
Result<util::Bytes> DecodeExact(std::string_view hex, std::size_t bytes) {
  auto decoded = util::HexDecode(util::TrimSpace(hex));
  if (!decoded || decoded->size() != bytes) return Fail("wrong length");
  return decoded;
}

}  // namespace

Status VerifySignature(std::string_view message, std::string_view signature_text,
                       std::string_view public_key_hex) {
  // sodium_init may be called again; only a negative result means failure.
  if (sodium_init() < 0) return Fail("update refused: the signature library did not start");
  auto key = DecodeExact(public_key_hex, crypto_sign_PUBLICKEYBYTES);
  if (public_key_hex.empty() || !key) {
    return Fail("update refused: this build has no key to check update signatures");
  }
  auto signature = DecodeExact(signature_text, crypto_sign_BYTES);
  if (!signature) return Fail("update refused: the published signature is malformed");
  const int verdict = crypto_sign_verify_detached(
      signature->data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
      key->data());
  if (verdict != 0) return Fail("update refused: the signature does not match the download");
  return {};
}

}  // namespace orefold::update
