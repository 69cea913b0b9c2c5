#include "stratum/share_validator.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "chain/block_builder.h"
#include "chain/block_header.h"
#include "chain/difficulty.h"
#include "chain/hash.h"
#include "chain/merkle.h"
#include "platform/memory.h"
#include "util/hex.h"

namespace orefold::stratum {
namespace {

constexpr std::size_t kTrimAfterForgotten = 10000;

void AppendLower(std::string_view text, std::string& out) {
  for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The identity of a share's work. The session's extranonce1 is part of it:
// two miners whose other fields coincide still hash different coinbases. Hex
// case is folded because "AB" and "ab" decode to the same bytes; the
// separators keep fields of unusual lengths from running into each other.
std::string DuplicateKey(std::string_view extranonce1, const ShareSubmission& share) {
  std::string key;
  key.reserve(extranonce1.size() + share.extranonce2.size() + 24);
  for (std::string_view field :
       {extranonce1, std::string_view(share.extranonce2), std::string_view(share.ntime),
        std::string_view(share.nonce), std::string_view(share.version_bits)}) {
    AppendLower(field, key);
    key += ':';
  }
  return key;
}

std::expected<util::Bytes, wire::StratumError> DecodeCoinbase(const Job& job,
                                                              std::string_view extranonce1,
                                                              std::string_view extranonce2) {
  std::string hex;
  hex.reserve(job.coinbase1.size() + extranonce1.size() + extranonce2.size() +
              job.coinbase2.size());
  hex.append(job.coinbase1).append(extranonce1).append(extranonce2).append(job.coinbase2);
  auto bytes = util::HexDecode(hex);
  if (!bytes) {
    return std::unexpected(InvalidCoinbaseHex(job.coinbase1, extranonce1, extranonce2,
                                              job.coinbase2, bytes.error().Message()));
  }
  return std::move(*bytes);
}

// The coinbase from the job's decoded halves; falls back to decoding the
// whole concatenation, which also gives the exact error text.
std::expected<util::Bytes, wire::StratumError> CoinbaseOf(const Job& job,
                                                          std::string_view extranonce1,
                                                          std::string_view extranonce2) {
  const JobBinary& binary = job.binary;
  if (binary.coinbase1 && binary.coinbase2) {
    auto en1 = util::HexDecode(extranonce1);
    auto en2 = util::HexDecode(extranonce2);
    if (en1 && en2) {
      util::Bytes coinbase;
      coinbase.reserve(binary.coinbase1->size() + en1->size() + en2->size() +
                       binary.coinbase2->size());
      const std::array<const util::Bytes*, 4> parts{&*binary.coinbase1, &*en1, &*en2,
                                                    &*binary.coinbase2};
      for (const util::Bytes* part : parts) {
        coinbase.insert(coinbase.end(), part->begin(), part->end());
      }
      return coinbase;
    }
  }
  return DecodeCoinbase(job, extranonce1, extranonce2);
}

// A job whose fields did not decode fails only after the share's own ntime
// and nonce have been read, so a malformed share reports its own fault first.
Result<chain::BlockHeader> HeaderOf(const Job& job, const chain::Hash256& merkle_root,
                                    const ShareSubmission& share) {
  auto header = chain::BuildBlockHeader(job.binary.header, merkle_root, share.ntime, share.nonce,
                                        share.version_mask, share.version_bits);
  if (header && !job.binary.error.empty()) return Fail(job.binary.error);
  return header;
}

wire::StratumError HeaderError(const Error& error) {
  return MakeError(ErrorKind::kBuildHeader, error.Message());
}

// Block candidates carry the assembled block when the job has a template; a
// block that cannot be assembled is still reported as found, without hex.
void MarkBlock(const Job& job, const util::Bytes& coinbase, const chain::BlockHeader& header,
               ShareResult& result) {
  result.block_found = true;
  result.block_hash = result.hash;
  if (!job.block_template) return;
  if (auto block = chain::BuildFullBlock(*job.block_template, job.segwit, coinbase, header))
    result.block_hex = std::move(*block);
}

}  // namespace

ShareValidator::ShareValidator(const JobManager& jobs, bool skip_duplicate_check,
                               std::shared_ptr<metrics::LatencyHistogram> check_times)
    : jobs_(jobs),
      skip_duplicate_check_(skip_duplicate_check),
      check_times_(std::move(check_times)) {}

std::expected<ShareResult, wire::StratumError> ShareValidator::ValidateShare(
    std::string_view extranonce1, const ShareSubmission& share) {
  return ValidateShare(jobs_, extranonce1, share);
}

std::expected<ShareResult, wire::StratumError> ShareValidator::ValidateShare(
    const JobManager& jobs, std::string_view extranonce1, const ShareSubmission& share) {
  if (!check_times_) return Check(jobs, extranonce1, share);
  const auto started = std::chrono::steady_clock::now();
  auto result = Check(jobs, extranonce1, share);
  check_times_->Observe(std::chrono::steady_clock::now() - started);
  return result;
}

std::expected<ShareResult, wire::StratumError> ShareValidator::Check(const JobManager& jobs,
                                                                     std::string_view extranonce1,
                                                                     const ShareSubmission& share) {
  const JobPtr job = jobs.GetJob(share.job_id);
  if (!job) return std::unexpected(JobNotFound(share.job_id, jobs.ActiveJobIDs()));
  // Recorded before the other checks: a share that then fails still counts as seen.
  if (!skip_duplicate_check_ && !RecordShare(job->id, DuplicateKey(extranonce1, share))) {
    return std::unexpected(MakeError(ErrorKind::kDuplicateShare));
  }

  auto coinbase = CoinbaseOf(*job, extranonce1, share.extranonce2);
  if (!coinbase) return std::unexpected(coinbase.error());
  const chain::Hash256 root =
      chain::ComputeMerkleRoot(chain::DoubleSHA256(*coinbase), job->binary.merkle_branches);
  auto header = HeaderOf(*job, root, share);
  if (!header) return std::unexpected(HeaderError(header.error()));

  const chain::Hash256 hash = chain::DoubleSHA256(*header);
  const chain::Uint256 value = chain::HashToUint256(hash);
  ShareResult result;
  result.job = job;
  result.difficulty = chain::ShareDifficulty(value);
  result.header = util::HexEncode(*header);
  result.hash = chain::HashToDisplayHex(hash);
  if (chain::MeetsTarget(value, job->binary.network_target))
    MarkBlock(*job, *coinbase, *header, result);
  return result;
}

bool ShareValidator::RecordShare(const std::string& job_id, const std::string& key) {
  std::lock_guard lock(mu_);
  return seen_.Record(job_id, key);
}

void ShareValidator::CleanDuplicates(std::span<const std::string> active_job_ids) {
  std::size_t forgotten = 0;
  {
    std::lock_guard lock(mu_);
    forgotten = seen_.KeepOnly(active_job_ids);
  }
  // A burst's table is many small blocks the allocator would otherwise keep.
  if (forgotten >= kTrimAfterForgotten) platform::ReleaseFreedMemory();
}

}  // namespace orefold::stratum
