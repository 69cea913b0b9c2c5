// A throw-away Ed25519 key pair for tests of the update signature check, made
// fresh by each test (libsodium); no key the product trusts is ever in the tree.
#pragma once

#include <sodium.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "util/hex.h"

namespace orefold::testing {

class SigningKey {
 public:
  SigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_.data(), secret_.data());
  }

  std::string PublicHex() const { return util::HexEncode(public_); }

  // The detached signature of `message` as the feed publishes it: hex text.
  std::string SignHex(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_.data());
    return util::HexEncode(signature) + "\n";
  }

  // Signs the file at `path` and writes the signature to `signature_path`.
  void SignFile(const std::string& path, const std::string& signature_path) const {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(signature_path) << SignHex(bytes);
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
};

}  // namespace orefold::testing
