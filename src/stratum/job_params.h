// JobParams: one pool job exactly as the pool sent it in "mining.notify". A
// plain value shared by the pool client, which reads it, and the server,
// which relays it to miners.
#pragma once

#include <string>
#include <vector>

namespace orefold::stratum {

struct JobParams {
  std::string job_id{};
  std::string prev_hash{};                     // 64 hex, Stratum word order
  std::string coinbase1;                       // hex
  std::string coinbase2;                       // hex
  std::vector<std::string> merkle_branches{};  // 64 hex each; empty when the pool sent none
  std::string version{};                       // 8 hex
  std::string nbits{};                         // 8 hex
  std::string ntime{};                         // 8 hex
  bool clean_jobs = false;

  bool operator==(const JobParams&) const = default;
};

}  // namespace orefold::stratum
