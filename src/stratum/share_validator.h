// ShareValidator checks one submitted share against the job it names: rejects
// repeats, rebuilds the coinbase and header exactly as the miner hashed them,
// measures the share's difficulty and, when the hash meets the network target,
// assembles the block for "submitblock". It does not compare the share with
// the session's difficulty and keeps no counters; it only times each check
// into the histogram it was given (lock-free).
//
// All methods are safe to call from any thread: jobs are immutable and one
// mutex guards the duplicate table. The JobManager must outlive the validator.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "metrics/histogram.h"
#include "stratum/duplicate_table.h"
#include "stratum/job_manager.h"
#include "stratum/stratum_error.h"

namespace orefold::stratum {

// The fields of one "mining.submit".
struct ShareSubmission {
  std::string worker_name;  // params[0]; not used by the validation
  std::string job_id;
  std::string extranonce2;         // hex, already normalised to the session's length
  std::string ntime;               // 8 hex, big-endian
  std::string nonce;               // 8 hex, big-endian
  std::string version_bits;        // 8 hex or empty
  std::uint32_t version_mask = 0;  // the session's granted mask; 0 without version rolling
};

struct ShareResult {
  bool valid = true;
  bool block_found = false;  // the hash meets the job's network target
  double difficulty = 0;
  std::string block_hash;  // display hex; set only when block_found
  std::string block_hex;   // set only when block_found, the job is solo and assembly worked
  std::string header;      // the 80 bytes as hashed, 160 hex
  std::string hash;        // header hash, display hex, for every share
  JobPtr job;              // the job the share was checked against
};

class ShareValidator {
 public:
  // `skip_duplicate_check` is true in the proxy modes. `check_times` (may be
  // null) receives the duration of every check.
  ShareValidator(const JobManager& jobs, bool skip_duplicate_check,
                 std::shared_ptr<metrics::LatencyHistogram> check_times = nullptr);

  // The proxy modes switch the check off: the pool judges repeats.
  void SkipDuplicateCheck(bool skip) { skip_duplicate_check_ = skip; }

  // Errors: 21 job not found, 22 duplicate share, 20 for malformed fields.
  std::expected<ShareResult, wire::StratumError> ValidateShare(std::string_view extranonce1,
                                                               const ShareSubmission& share);
  // The same against another job table (a pass-through miner's own).
  std::expected<ShareResult, wire::StratumError> ValidateShare(const JobManager& jobs,
                                                               std::string_view extranonce1,
                                                               const ShareSubmission& share);

  // Forgets the shares of every job not in `active_job_ids`; call after each
  // new or registered job (after its broadcast: a large table takes a while).
  void CleanDuplicates(std::span<const std::string> active_job_ids);

 private:
  std::expected<ShareResult, wire::StratumError> Check(const JobManager& jobs,
                                                       std::string_view extranonce1,
                                                       const ShareSubmission& share);
  // False when the share was already seen for this job.
  bool RecordShare(const std::string& job_id, const std::string& key);

  const JobManager& jobs_;
  std::atomic<bool> skip_duplicate_check_;
  const std::shared_ptr<metrics::LatencyHistogram> check_times_;
  std::mutex mu_;
  DuplicateTable seen_;  // guarded by mu_
};

}  // namespace orefold::stratum
