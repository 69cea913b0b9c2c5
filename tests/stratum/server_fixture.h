// ServerTest: a Stratum server on 127.0.0.1 with a free port, live settings
// the test can change, a manual clock for every time decision (bans, the
// authorisation deadline, vardiff windows, the ntime guard), a debug-level
// logger whose entries the test can search, and hooks that record what they
// are told. Helpers feed block templates and mine shares of a chosen
// difficulty with the independent test miner.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config.h"
#include "logger/logger.h"
#include "miner_client.h"
#include "stratum/server.h"
#include "support/mock_node_rpc.h"
#include "support/temp_dir.h"
#include "test_miner.h"
#include "util/clock.h"

namespace orefold::stratum::testing {

// Compact bits no test share reaches, and bits that half of all hashes meet.
inline constexpr const char* kMainnetBits = "1d00ffff";
inline constexpr const char* kEasyBits = "207fffff";

using BlockEvent = FoundBlock;

// What the hooks were told; filled on the server's threads.
class HookRecorder {
 public:
  ServerHooks Hooks();

  // Waits until `ready` (called under the lock) holds.
  bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout = kWait);

  std::mutex mu;
  std::vector<MinerInfo> connected;
  std::vector<std::string> disconnected;
  std::vector<AcceptedShare> accepted;
  std::vector<std::pair<std::string, std::string>> rejected;
  std::vector<BlockEvent> blocks;
  std::vector<std::pair<std::string, double>> diff_changes;

 private:
  void Notify();
  std::condition_variable changed_;
};

struct MinedShareInfo {
  std::string job_id;
  std::string extranonce2;
  std::string ntime;
  std::string nonce;
  double difficulty = 0;
  std::string hash;  // display hex
};

class ServerTest : public ::testing::Test {
 protected:
  ServerTest();
  ~ServerTest() override;

  // Changes the live settings (the server reads them on every use).
  void Configure(const std::function<void(config::Settings&)>& change);
  // Builds and starts the server with the recorder's hooks plus `extra`.
  void StartServer(const std::function<void(ServerHooks&)>& extra = {});
  std::uint16_t Port() const { return server_->ListenPort(); }

  std::unique_ptr<MinerClient> Connect(std::string_view source_ip = "127.0.0.1");
  // Connected, subscribed and authorised; the start difficulty and the
  // current job (when there is one) are consumed.
  std::unique_ptr<MinerClient> ConnectAuthorized(const std::string& worker = "rig1");

  // A template on the manual clock's time; returns the job's notify params.
  chain::BlockTemplate Template(const std::string& bits = kMainnetBits, std::int64_t height = 100);
  void FeedTemplate(const std::string& bits = kMainnetBits, std::int64_t height = 100);
  // The job `job_id` as a miner received it.
  NotifyFields JobFields(const std::string& job_id);

  // Grinds a share on `job_id` for `miner` whose difficulty lies in [min, max).
  // `extranonce2_bytes` is the size the server announced (4 in solo mode).
  MinedShareInfo Mine(const MinerClient& miner, const std::string& job_id, double min_difficulty,
                      double max_difficulty = std::numeric_limits<double>::infinity(),
                      int extranonce2_bytes = 4);
  // The same on a job as the miner received it.
  MinedShareInfo MineOn(const NotifyFields& job, const MinerClient& miner, double min_difficulty,
                        double max_difficulty, int extranonce2_bytes);
  wire::JSON SubmitShare(MinerClient& miner, const MinedShareInfo& share);

  bool HasLog(std::string_view text) const;
  bool WaitForLog(std::string_view text, std::chrono::milliseconds timeout = kWait) const;
  bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout = kWait);

  util::ManualClock clock_;
  ::orefold::testing::TempDir log_dir_;
  std::shared_ptr<config::Config> config_;
  std::shared_ptr<logger::Logger> log_;
  std::shared_ptr<::testing::NiceMock<::orefold::testing::MockNodeRPC>> node_;
  HookRecorder events_;
  std::unique_ptr<Server> server_;
  std::string payout_address_ = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
  std::chrono::milliseconds write_deadline_{10000};

 private:
  std::uint32_t next_extranonce2_ = 1;
};

// The difficulty of a header hash (internal byte order), as a miner sees it.
double HashDifficulty(const Digest& hash);

}  // namespace orefold::stratum::testing
