// JobParams (one pool job as the pool sent it, shared with the server) and
// the reader that checks the notification's nine params before a job is built
// from them. Pure values and functions: safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "stratum/job_params.h"
#include "util/error.h"
#include "wire/json_writer.h"

namespace orefold::upstream {

using stratum::JobParams;

struct ParsedJob {
  JobParams job;
  bool job_id_from_raw = false;  // the id was not a non-empty JSON string
};

// Reads the params of "mining.notify". Every hex field must decode and the
// fixed-size ones have their exact length, so a job built from bad fields
// never reaches the server. The error text is the log line that names the
// fault ("invalid prevHash length 63 (expected 64): ...").
Result<ParsedJob> ParseJobNotify(const wire::JSON& params);

}  // namespace orefold::upstream
