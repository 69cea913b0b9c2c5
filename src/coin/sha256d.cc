#include "coin/sha256d.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace orefold::coin {
namespace {

// SHA-256 of in-memory data cannot fail in OpenSSL short of a broken library; treat that as fatal
// rather than burden every caller with an error path.
void Sha256(const void* data, std::size_t size, std::uint8_t* out) {
  if (EVP_Digest(data, size, out, nullptr, EVP_sha256(), nullptr) != 1) std::abort();
}

}  // namespace

Hash256 DoubleSHA256(std::span<const std::uint8_t> data) {
  Hash256 once;
  Sha256(data.data(), data.size(), once.data());
  Hash256 twice;
  Sha256(once.data(), once.size(), twice.data());
  return twice;
}

}  // namespace orefold::coin
