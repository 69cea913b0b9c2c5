#include "stratum/job.h"

#include "stratum/message.h"

namespace orefold::stratum {

Json NotifyParams(const Job& job, bool clean_jobs) {
  Json branches = Json::array();
  for (const std::string& branch : job.merkle_branches) branches.push_back(branch);
  return Json::array({job.id, job.prev_hash, job.coinbase1, job.coinbase2, std::move(branches),
                      job.version, job.nbits, job.ntime, clean_jobs});
}

std::string EncodeJobNotification(const Job& job, bool clean_jobs) {
  return EncodeNotification(method::kNotify, NotifyParams(job, clean_jobs));
}

}  // namespace orefold::stratum
