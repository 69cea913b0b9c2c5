/*
 * Records, per job, a set of two-hash fingerprints of share identities, and drops whole jobs once
 * they are no longer active.
 */
#include "stratum/duplicate_table.h"

#include <algorithm>
#include <functional>

namespace orefold::stratum {
namespace {

// FNV-1a: independent of the standard library's string hash.
std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

DuplicateTable::Fingerprint DuplicateTable::FingerprintOf(std::string_view identity) {
  // Equality compares both halves, while FingerprintHash buckets by the std::hash half alone.
  return {std::hash<std::string_view>{}(identity), Fnv1a(identity)};
}

bool DuplicateTable::Record(const std::string& job_id, std::string_view identity) {
  // operator[] creates an empty set for a job not yet seen; insert reports false when the
  // fingerprint is already present.
  return seen_[job_id].insert(FingerprintOf(identity)).second;
}

std::size_t DuplicateTable::KeepOnly(std::span<const std::string> active_job_ids) {
  std::size_t forgotten = 0;
  std::erase_if(seen_, [&](const auto& entry) {
    if (std::ranges::find(active_job_ids, entry.first) != active_job_ids.end()) return false;
    forgotten += entry.second.size();
    return true;
  });
  return forgotten;
}

}  // namespace orefold::stratum
