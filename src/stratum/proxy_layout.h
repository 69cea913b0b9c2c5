// Shared proxy mode: how the pool's extranonce space is carved among local
// miners. Each miner's extranonce1 is the pool's extranonce1 followed by a
// prefix of `prefix_bytes` bytes that no other connected miner holds, and the
// miner rolls the rest of the pool's extranonce2, so no two miners ever
// search the same work. Without a prefix the whole space fits one miner only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace orefold::stratum {

struct ProxyLayout {
  std::string upstream_en1;        // the pool's extranonce1, hex
  int extranonce2_size = 0;        // announced to miners: the pool's size less the prefix
  int prefix_bytes = 0;            // per-miner prefix length; 0: one miner at a time
  std::uint32_t version_mask = 0;  // what the pool lets miners roll; 0: none
};

// Hands out per-miner prefixes in counter order ("0001", "0002", ... for two
// bytes), never one a connected miner still holds, also after the counter
// wraps. Not thread-safe: the server guards it with its proxy mutex.
class PrefixPool {
 public:
  // A free prefix as hex (2 × prefix_bytes digits; empty for 0 bytes), or
  // none when every value is held.
  std::optional<std::string> Acquire(int prefix_bytes);
  void Release(const std::string& prefix);

 private:
  std::uint32_t counter_ = 0;
  std::set<std::string> held_;
};

}  // namespace orefold::stratum
