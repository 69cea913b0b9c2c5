// The node's JSON-RPC answers: the response envelope, then the result read as
// each record the client asks for (block template, blockchain, mining and
// network info, address check, best block hash, submitblock's verdict). A
// template that reads becomes a solo job, and one share on it is validated,
// so the node's fields reach the coinbase, merkle and block assembly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "coin/coins.h"
#include "fuzz_check.h"
#include "node/record_read.h"
#include "node/rpc_envelope.h"
#include "stratum/job_manager.h"
#include "stratum/share_validator.h"

namespace {

using namespace orefold;

void MineOneShare(const chain::BlockTemplate& tpl, std::string_view coin_id) {
  const coin::CoinDef& coin = coin::Get(coin_id);
  const char* address = coin.CashAddrPrefix.empty()
                            ? "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa"
                            : "ecash:qpm2qsznhks23z7629mms6s4cwef74vcwva87rkuu2";
  stratum::JobManager jobs(coin, address, "/fuzz/");
  const auto job = jobs.CreateJob(std::make_shared<const chain::BlockTemplate>(tpl), 4);
  if (!job) return;
  FUZZ_CHECK(jobs.GetJob((*job)->id) == *job);
  (void)stratum::EncodeJobNotification(**job, true);
  stratum::ShareValidator validator(jobs, false);
  const stratum::ShareSubmission share{.worker_name = "rig1",
                                       .job_id = (*job)->id,
                                       .extranonce2 = "00000000",
                                       .ntime = (*job)->ntime,
                                       .nonce = "00000000",
                                       .version_bits = ""};
  const auto result = validator.ValidateShare("00000001", share);
  if (result && result->valid) FUZZ_CHECK(result->header.size() == 160);
  const auto again = validator.ValidateShare("00000001", share);
  if (result) FUZZ_CHECK(!again && again.error().code == 22);
}

void ReadResult(node::json::Element result) {
  if (auto tpl = node::ReadBlockTemplate(result)) {
    MineOneShare(*tpl, "btc");
    MineOneShare(*tpl, "xec");
  }
  (void)node::ReadBlockchainInfo(result);
  (void)node::ReadMiningInfo(result);
  (void)node::ReadNetworkInfo(result);
  (void)node::ReadAddressInfo(result);
  (void)node::json::ReadTextResult(result);
  std::string reason;  // submitblock: a text is the reject reason
  (void)node::json::ReadString(result, reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto response = node::ParseResponse(body);
  if (!response) return 0;
  (void)response->ResultText();
  if (response->error) (void)response->error->ToError();
  if (response->result) ReadResult(*response->result);
  return 0;
}
