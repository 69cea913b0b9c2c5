// What an upstream pool sends, line by line, through the client's readers:
// the line's shape, then the reader its method or answer calls for (jobs,
// difficulty, extranonce, version mask, reconnect, subscribe and configure
// answers). A job that reads is registered and a share checked against it,
// as the proxy does; an extranonce that reads is laid out for the miners.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "coin/coins.h"
#include "fuzz_check.h"
#include "stratum/job_manager.h"
#include "stratum/share_validator.h"
#include "upstream/job_params.h"
#include "upstream/layout.h"
#include "upstream/pool_messages.h"
#include "wire/message.h"

namespace {

using namespace orefold;
using wire::JSON;

void UseJob(const upstream::ParsedJob& parsed) {
  const stratum::JobParams& params = parsed.job;
  FUZZ_CHECK(params.prev_hash.size() == 64);
  FUZZ_CHECK(params.nbits.size() == 8 && params.version.size() == 8 && params.ntime.size() == 8);
  stratum::JobManager jobs(coin::Get("btc"), "", "");
  stratum::Job job{.id = params.job_id,
                   .prev_hash = params.prev_hash,
                   .coinbase1 = params.coinbase1,
                   .coinbase2 = params.coinbase2,
                   .merkle_branches = params.merkle_branches,
                   .version = params.version,
                   .nbits = params.nbits,
                   .ntime = params.ntime};
  const auto stored = jobs.RegisterUpstreamJob(std::move(job));
  stratum::ShareValidator validator(jobs, true);
  (void)validator.ValidateShare("00000001", {.worker_name = "rig1",
                                             .job_id = stored->id,
                                             .extranonce2 = "00000000",
                                             .ntime = stored->ntime,
                                             .nonce = "00000000",
                                             .version_bits = ""});
}

void UseSubscription(const upstream::Subscription& subscription) {
  FUZZ_CHECK(subscription.extranonce2_size >= 1 &&
             subscription.extranonce2_size <= upstream::kMaxExtranonce2Size);
  const auto layout = upstream::LayoutFor(subscription.extranonce2_size);
  FUZZ_CHECK(layout.local_en2_size >= 1);
  FUZZ_CHECK(layout.prefix_bytes + layout.local_en2_size == subscription.extranonce2_size);
  // The client hands out no prefix at all when the layout has none.
  if (layout.prefix_bytes > 0) {
    FUZZ_CHECK(upstream::FormatMinerPrefix(0xfffffffe, layout.prefix_bytes).size() ==
               2 * static_cast<std::size_t>(layout.prefix_bytes));
  }
}

void OnNotification(const upstream::PoolMessage& message) {
  const std::string& method = message.method;
  if (method == wire::method::kNotify) {
    if (auto job = upstream::ParseJobNotify(message.params)) UseJob(*job);
  } else if (method == wire::method::kSetExtranonce) {
    if (auto sub = upstream::ParseSetExtranonce(message.params)) UseSubscription(*sub);
  } else if (method == wire::method::kSetDifficulty) {
    if (auto diff = upstream::ParseSetDifficulty(message.params)) FUZZ_CHECK(*diff > 0);
  } else if (method == wire::method::kSetVersionMask) {
    if (auto mask = upstream::ParseSetVersionMask(message.params)) FUZZ_CHECK(mask->size() == 8);
  } else if (method == wire::method::kReconnect) {
    (void)upstream::ParseReconnectRequest(message.params);
  }
}

// The client knows which call an answer belongs to; the fuzzer tries each.
void OnResponse(const upstream::PoolMessage& message) {
  if (auto sub = upstream::ParseSubscribeResult(message.result)) UseSubscription(*sub);
  (void)upstream::ParseConfigureResult(message.result);
}

void OneLine(std::string_view line) {
  line = wire::TrimLineEnding(line);
  if (line.empty()) return;
  const auto message = upstream::ParsePoolMessage(line);
  if (!message) return;
  if (!message->method.empty()) return OnNotification(*message);
  FUZZ_CHECK(message->id.has_value());
  OnResponse(*message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orefold::fuzz::ForEachLine(data, size, [](std::string_view line) { OneLine(line); });
  return 0;
}
