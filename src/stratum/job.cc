/*
 * Serialises a job into the mining.notify parameter array and the full notification line.
 */
#include "stratum/job.h"

#include "wire/message.h"

namespace orefold::stratum {

wire::JSON NotifyParams(const Job& job, bool clean_jobs) {
  // The branches become a nested JSON array, the fifth of the nine params.
  wire::JSON branches = wire::JSON::array();
  for (const std::string& branch : job.merkle_branches) branches.push_back(branch);
  return wire::JSON::array({job.id, job.prev_hash, job.coinbase1, job.coinbase2,
                            std::move(branches), job.version, job.nbits, job.ntime, clean_jobs});
}

std::string EncodeJobNotification(const Job& job, bool clean_jobs) {
  return wire::EncodeNotification(wire::method::kNotify, NotifyParams(job, clean_jobs));
}

}  // namespace orefold::stratum
