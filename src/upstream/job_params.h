// JobParams: one pool job exactly as the pool sent it in "mining.notify", and
// the reader that checks the notification's nine params before a job is built
// from them. Pure values and functions: safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "stratum/json_writer.h"
#include "util/error.h"

namespace orefold::upstream {

struct JobParams {
  std::string job_id;
  std::string prev_hash;  // 64 hex, Stratum word order
  std::string coinbase1;  // hex
  std::string coinbase2;  // hex
  std::vector<std::string> merkle_branches;  // 64 hex each; empty when the pool sent none
  std::string version;                       // 8 hex
  std::string nbits;                         // 8 hex
  std::string ntime;                         // 8 hex
  bool clean_jobs = false;

  bool operator==(const JobParams&) const = default;
};

struct ParsedJob {
  JobParams job;
  bool job_id_from_raw = false;  // the id was not a non-empty JSON string
};

// Reads the params of "mining.notify". Every hex field must decode and the
// fixed-size ones have their exact length, so a job built from bad fields
// never reaches the server. The error text is the log line that names the
// fault ("invalid prevHash length 63 (expected 64): ...").
Result<ParsedJob> ParseJobNotify(const stratum::Json& params);

}  // namespace orefold::upstream
