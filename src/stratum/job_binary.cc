/*
 * Decodes a job's hex fields into JobBinary once, recording a failure as an error string rather
 * than a failed result, so the job can still be stored.
 */
#include <algorithm>

#include "chain/block_header.h"
#include "stratum/job.h"

namespace orefold::stratum {
namespace {

// The Stratum form is internal order with each 4-byte word byte-swapped.
Result<chain::Hash256> PrevHashOf(const Job& job) {
  auto hash = chain::HashFromHex(job.prev_hash);
  if (!hash) return Fail("invalid job previous hash", hash.error());
  for (std::size_t i = 0; i < hash->size(); i += 4) {
    std::reverse(hash->begin() + i, hash->begin() + i + 4);
  }
  return hash;
}

Status DecodeHeaderFields(const Job& job, JobBinary& binary) {
  auto version = chain::ReadHexWord(job.version, "job version");
  if (!version) return std::unexpected(version.error());
  auto nbits = chain::ReadHexWord(job.nbits, "job nbits");
  if (!nbits) return std::unexpected(nbits.error());
  auto prev = PrevHashOf(job);
  if (!prev) return std::unexpected(prev.error());
  // The header is filled only after version, nbits and previous hash have all decoded.
  binary.header = {*version, *prev, *nbits};
  for (const std::string& hex : job.merkle_branches) {
    auto branch = chain::HashFromHex(hex);
    // Decoding stops at the first bad branch, so merkle_branches may hold only the branches before
    // it.
    if (!branch) return Fail("merkle branch", branch.error());
    binary.merkle_branches.push_back(*branch);
  }
  return {};
}

std::optional<util::Bytes> DecodeOrNone(std::string_view hex) {
  auto bytes = util::HexDecode(hex);
  return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

}  // namespace

JobBinary DecodeJob(const Job& job) {
  JobBinary binary;
  // Each coinbase half is decoded on its own; a malformed one becomes none without setting error.
  binary.coinbase1 = DecodeOrNone(job.coinbase1);
  binary.coinbase2 = DecodeOrNone(job.coinbase2);
  // The target is computed from nbits even when the header fields fail to decode.
  binary.network_target = chain::CompactToBig(job.nbits);
  if (auto decoded = DecodeHeaderFields(job, binary); !decoded) {
    binary.error = decoded.error().Message();
  }
  return binary;
}

}  // namespace orefold::stratum
