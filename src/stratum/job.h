// A Stratum job: the work one "mining.notify" hands out, and what a share on
// it is checked against. Immutable once stored; shared by pointer between the
// job table, broadcasts and share validation, so a job looked up before its
// eviction stays usable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/block_header.h"
#include "chain/block_template.h"
#include "chain/difficulty.h"
#include "chain/hash.h"
#include "util/hex.h"
#include "wire/json_writer.h"

namespace orefold::stratum {

// The job's hex fields decoded once, when the job is stored, so that checking
// a share does not read the same hex again for every share.
struct JobBinary {
  std::optional<util::Bytes> coinbase1;  // none when the hex is malformed
  std::optional<util::Bytes> coinbase2;
  std::vector<chain::Hash256> merkle_branches;
  chain::HeaderFields header{};
  chain::BigInt network_target;  // CompactToBig of nbits
  // Why shares on this job cannot be checked ("invalid job version: ..."),
  // empty when the branches, previous hash, version and nbits all decoded.
  std::string error;
};

struct Job {
  std::string id;         // solo: lower-case hex counter; proxy: the pool's id (split: "label:id")
  std::string prev_hash;  // 64 hex, Stratum form (see chain::StratumPrevHash)
  std::string coinbase1;  // hex, coinbase bytes before extranonce1
  std::string coinbase2;  // hex, coinbase bytes after extranonce2
  std::vector<std::string> merkle_branches{};  // 64 hex each, internal byte order
  std::string version{};                       // 8 hex, big-endian
  std::string nbits{};                         // 8 hex, compact target as the template gave it
  std::string ntime{};                         // 8 hex, big-endian
  // The source template (solo), needed to assemble a block; null for upstream jobs.
  std::shared_ptr<const chain::BlockTemplate> block_template{};
  bool segwit = false;         // the coin has segregated witness; false for upstream jobs
  std::string source_pool{};   // split mode: label of the pool the job came from
  std::string real_job_id{};   // upstream jobs: the pool's own job id
  int real_en2_size = 0;       // split mode: the pool's extranonce2 size
  double pool_difficulty = 0;  // upstream jobs: the pool's difficulty when the job came; 0 unknown
  std::uint64_t seq = 0;       // creation order, for eviction
  JobBinary binary{};          // filled by DecodeJob when the job is stored
};

JobBinary DecodeJob(const Job& job);

using JobPtr = std::shared_ptr<const Job>;

// The nine "mining.notify" params: [id, prevhash, coinbase1, coinbase2,
// [branches...], version, nbits, ntime, clean_jobs].
wire::JSON NotifyParams(const Job& job, bool clean_jobs);
// The whole "mining.notify" line, ready to send to every miner.
std::string EncodeJobNotification(const Job& job, bool clean_jobs);

}  // namespace orefold::stratum
