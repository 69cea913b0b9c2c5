// DuplicateTable: which shares were already seen, per job. A share is kept
// as a 128-bit fingerprint of its identity (16 bytes instead of the ~50 of
// its text), so a burst of hundreds of thousands of shares costs a few MB.
// Two independent 64-bit hashes must both collide for an honest share to be
// taken for a repeat: about one chance in 2^128 per pair of shares.
//
// Not thread-safe: the validator's mutex guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace orefold::stratum {

class DuplicateTable {
 public:
  // False when `identity` was already recorded for `job_id`.
  bool Record(const std::string& job_id, std::string_view identity);
  // Forgets every job not in `active_job_ids`; returns how many shares it forgot.
  std::size_t KeepOnly(std::span<const std::string> active_job_ids);

 private:
  struct Fingerprint {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    bool operator==(const Fingerprint&) const = default;
  };
  struct FingerprintHash {
    std::size_t operator()(const Fingerprint& f) const noexcept { return f.first; }
  };
  static Fingerprint FingerprintOf(std::string_view identity);

  std::unordered_map<std::string, std::unordered_set<Fingerprint, FingerprintHash>> seen_;
};

}  // namespace orefold::stratum
