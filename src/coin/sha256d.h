// SHA-256d: SHA-256 applied twice. It hashes block headers, transactions and merkle nodes, and
// checks Base58Check checksums. It runs on OpenSSL, which uses the CPU's SHA extensions where
// present. It lives here, in the lowest component that needs it (Base58Check); `chain` re-exports
// it for block hashing.
//
// Pure functions, safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orefold::coin {

// A 32-byte digest, in the order SHA-256 produces it ("internal" byte order).
using Hash256 = std::array<std::uint8_t, 32>;

Hash256 DoubleSHA256(std::span<const std::uint8_t> data);

}  // namespace orefold::coin
