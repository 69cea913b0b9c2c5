/*
 * Builds solo jobs from block templates (coinbase halves, merkle branches, header fields as hex)
 * and stores them, along with jobs from an upstream pool, in a table capped at kMaxJobs. Both
 * kinds pass through Store, which stamps a sequence number, decodes the binary fields and evicts
 * the surplus. Lookups hand out shared pointers, so a job found before its eviction stays valid.
 * The id and sequence counters are atomic; the table and payout address sit under one
 * reader-writer lock.
 */
#include "stratum/job_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "chain/coinbase.h"
#include "chain/hash.h"
#include "chain/merkle.h"

namespace orefold::stratum {
namespace {

std::string Hex32(std::int64_t value) {
  // The cast keeps the low 32 bits, so a version of 536870912 prints as "20000000".
  return fmt::format("{:08x}", static_cast<std::uint32_t>(value));
}

// Template txids are in display order; the merkle tree works in internal order.
Result<std::vector<std::string>> BranchesOf(const chain::BlockTemplate& tpl) {
  std::vector<chain::Hash256> txids;
  txids.reserve(tpl.transactions.size());
  for (const chain::TemplateTransaction& tx : tpl.transactions) {
    // A single malformed txid fails the whole job rather than producing wrong branches.
    auto txid = chain::HashFromDisplayHex(tx.txid);
    if (!txid) return Fail("decode txid", txid.error());
    txids.push_back(*txid);
  }
  std::vector<std::string> branches;
  for (const chain::Hash256& branch : chain::MerkleBranchesForStratum(txids)) {
    branches.push_back(chain::HashToHex(branch));
  }
  return branches;
}

}  // namespace

JobManager::JobManager(const coin::CoinDef& coin, std::string payout_address,
                       std::string coinbase_tag)
    : coin_(coin),
      coinbase_tag_(std::move(coinbase_tag)),
      payout_address_(std::move(payout_address)) {}

Result<JobPtr> JobManager::CreateJob(std::shared_ptr<const chain::BlockTemplate> tpl,
                                     int extranonce1_size) {
  // The address is read once under the lock, so a concurrent SetPayoutAddress cannot change it
  // partway through building this job.
  const std::string payout_address = PayoutAddress();
  if (payout_address.empty()) return Fail("payout address not configured");
  // The number is taken before building, so a failed build still uses it up; the id is lower-case
  // hex, e.g. 26 becomes "1a".
  const std::uint64_t number = ++next_id_;

  auto job = BuildSoloJob(*tpl, extranonce1_size, payout_address);
  if (!job) return std::unexpected(job.error());
  job->id = fmt::format("{:x}", number);
  job->block_template = std::move(tpl);
  job->segwit = coin_.SegWit;
  return Store(std::move(*job));
}

Result<Job> JobManager::BuildSoloJob(const chain::BlockTemplate& tpl, int extranonce1_size,
                                     const std::string& payout_address) const {
  const chain::CoinbaseRequest request{&coin_, payout_address, coinbase_tag_, extranonce1_size,
                                       kExtranonce2Size};
  auto coinbase = chain::BuildCoinbase(tpl, request);
  if (!coinbase) return Fail("build coinbase", coinbase.error());
  auto branches = BranchesOf(tpl);
  if (!branches) return std::unexpected(branches.error());
  auto prev_hash = chain::StratumPrevHash(tpl.previous_block_hash);
  if (!prev_hash) return Fail("previous block hash", prev_hash.error());

  Job job;
  job.prev_hash = std::move(*prev_hash);
  job.coinbase1 = std::move(coinbase->coinbase1);
  job.coinbase2 = std::move(coinbase->coinbase2);
  job.merkle_branches = std::move(*branches);
  job.version = Hex32(tpl.version);
  job.nbits = tpl.bits;
  job.ntime = Hex32(tpl.cur_time);
  return job;
}

JobPtr JobManager::RegisterUpstreamJob(Job job) {
  job.block_template.reset();
  job.segwit = false;
  return Store(std::move(job));
}

namespace {

// The oldest job, except that the newest job of each split pool stays: one
// pool's jobs never push out the other pool's current one.
template <class Table>
auto EvictionCandidate(Table& jobs) {
  // E.g. pool A holds seq 1 and 3 and pool B holds seq 2: newest maps A to 3 and B to 2, so seq 1
  // is chosen. Jobs with no source pool are never protected.
  std::unordered_map<std::string, std::uint64_t> newest;
  for (const auto& [id, job] : jobs) {
    if (job->source_pool.empty()) continue;
    std::uint64_t& seq = newest[job->source_pool];
    seq = std::max(seq, job->seq);
  }
  auto oldest = jobs.end();
  for (auto it = jobs.begin(); it != jobs.end(); ++it) {
    const Job& job = *it->second;
    if (!job.source_pool.empty() && newest[job.source_pool] == job.seq) continue;
    if (oldest == jobs.end() || job.seq < oldest->second->seq) oldest = it;
  }
  return oldest;
}

}  // namespace

JobPtr JobManager::Store(Job job) {
  // Sequencing and decoding happen before the lock, so the writer lock covers only the insert and
  // eviction.
  job.seq = ++next_seq_;
  job.binary = DecodeJob(job);
  auto stored = std::make_shared<const Job>(std::move(job));
  std::unique_lock lock(mu_);
  // Assignment replaces a job with the same id; an evicted job stays alive for anyone still
  // holding its pointer.
  jobs_[stored->id] = stored;
  while (jobs_.size() > kMaxJobs) jobs_.erase(EvictionCandidate(jobs_));
  return stored;
}

JobPtr JobManager::GetJob(std::string_view id) const {
  std::shared_lock lock(mu_);
  const auto it = jobs_.find(std::string(id));
  return it == jobs_.end() ? nullptr : it->second;
}

std::vector<std::string> JobManager::ActiveJobIDs() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> ids;
  ids.reserve(jobs_.size());
  // The order follows the unordered_map and is unspecified.
  for (const auto& [id, job] : jobs_) ids.push_back(id);
  return ids;
}

void JobManager::CleanJobs() {
  std::unique_lock lock(mu_);
  // Only the table is cleared; the counters keep rising, so later solo ids never repeat earlier
  // ones.
  jobs_.clear();
}

void JobManager::SetPayoutAddress(std::string address) {
  std::unique_lock lock(mu_);
  payout_address_ = std::move(address);
}

std::string JobManager::PayoutAddress() const {
  std::shared_lock lock(mu_);
  return payout_address_;
}

}  // namespace orefold::stratum
