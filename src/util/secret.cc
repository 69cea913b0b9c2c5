#include "util/secret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

#include "util/hex.h"

namespace orefold::util {

Result<std::string> NewSecret(std::string_view what) {
  std::array<std::uint8_t, 32> bytes{};
  // RAND_bytes draws from the OS source (getrandom) through a DRBG it seeds.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return Fail("no random bytes for the " + std::string(what));
  }
  return HexEncode(bytes);
}

bool SecretMatches(std::string_view expected, std::string_view offered) {
  if (expected.empty() || offered.size() != expected.size()) return false;
  return CRYPTO_memcmp(expected.data(), offered.data(), expected.size()) == 0;
}

}  // namespace orefold::util
