#include "coin/sha256d.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace orefold::coin {
namespace {

// Fetched once and kept for the life of the process: an implicit fetch on every digest costs more
// than hashing a block header.
const EVP_MD* Sha256Md() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One digest context per thread, reused: allocating a context per digest costs about a third of
// the time of a header hash. Being per thread, it needs no lock.
EVP_MD_CTX* ThreadContext() {
  thread_local const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  return context.get();
}

// SHA-256 of in-memory data cannot fail in OpenSSL short of a broken library or exhausted memory;
// treat that as fatal rather than burden every caller with an error path.
void Sha256(const void* data, std::size_t size, std::uint8_t* out) {
  EVP_MD_CTX* context = ThreadContext();
  const EVP_MD* md = Sha256Md();
  if (context == nullptr || md == nullptr || EVP_DigestInit_ex2(context, md, nullptr) != 1 ||
      EVP_DigestUpdate(context, data, size) != 1 ||
      EVP_DigestFinal_ex(context, out, nullptr) != 1) {
    std::abort();
  }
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
