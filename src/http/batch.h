// A batch of HTTP exchanges run over libcurl's multi interface on the calling
// thread: at most `max_in_flight` at once, each under its own request's
// limits, so a slow, silent or flooding peer costs one slot for its time-out
// at most. Reentrant: each call owns its handles, and calls on different
// threads do not interact.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "http/request.h"

namespace orefold::http {

// Called on the caller's thread once per request, in the order they finish,
// with the request's index in the batch.
using BatchDone = std::function<void(std::size_t index, Outcome outcome)>;

// Runs every request and returns when all have finished. `max_in_flight` 0 counts as 1.
void RunBatch(const std::vector<Request>& requests, std::size_t max_in_flight,
              const BatchDone& done);

}  // namespace orefold::http
