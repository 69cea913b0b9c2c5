// JobManager turns block templates into Stratum jobs (coinbase halves around
// the extranonce gap, merkle branches, header fields in notify form), stores
// jobs registered from an upstream pool unchanged, and keeps the 10 newest
// jobs so shares can be checked against them. Jobs leave only by eviction,
// oldest first.
//
// All methods are safe to call from any thread: a reader-writer lock guards
// the table and the payout address; the id and sequence counters are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chain/block_template.h"
#include "coin/coins.h"
#include "stratum/job.h"
#include "util/error.h"

namespace orefold::stratum {

class JobManager {
 public:
  static constexpr std::size_t kMaxJobs = 10;
  static constexpr int kExtranonce2Size = 4;

  // `coin` must outlive the manager (records of coin::Get live for the program).
  JobManager(const coin::CoinDef& coin, std::string payout_address, std::string coinbase_tag);

  // Builds and stores a solo job; the id counter is consumed even on failure.
  // Errors: "payout address not configured", "build coinbase: %w",
  // "decode txid: %w", "previous block hash: %w".
  Result<JobPtr> CreateJob(std::shared_ptr<const chain::BlockTemplate> tpl, int extranonce1_size);

  // Stores a pool's job exactly as given (its template cleared, segwit false,
  // a new seq); a job with the same id replaces the earlier one.
  JobPtr RegisterUpstreamJob(Job job);

  JobPtr GetJob(std::string_view id) const;  // null when not held
  std::vector<std::string> ActiveJobIDs() const;
  void CleanJobs();

  void SetPayoutAddress(std::string address);
  std::string PayoutAddress() const;
  const coin::CoinDef& Coin() const { return coin_; }

 private:
  Result<Job> BuildSoloJob(const chain::BlockTemplate& tpl, int extranonce1_size,
                           const std::string& payout_address) const;
  JobPtr Store(Job job);

  const coin::CoinDef& coin_;
  const std::string coinbase_tag_;
  std::atomic<std::uint64_t> next_id_{0};
  std::atomic<std::uint64_t> next_seq_{0};

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, JobPtr> jobs_;  // guarded by mu_
  std::string payout_address_;                    // guarded by mu_
};

}  // namespace orefold::stratum
