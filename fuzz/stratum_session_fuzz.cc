// A whole miner session in this process: the real Stratum server on
// 127.0.0.1 with its real job manager and share validator, and for each input
// one fresh connection that sends the input's bytes as they are. Two servers
// run: a solo one (a node that accepts every block) and, for inputs whose
// first byte is 0x01 (not sent), a shared proxy one (a pool that accepts
// every forwarded share). A final request whose answer the harness waits for
// makes sure every line was handled before the connection is reset.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_check.h"
#include "logger/logger.h"
#include "node/node_rpc.h"
#include "stratum/server.h"
#include "util/clock.h"

namespace {

using namespace orefold;
using namespace std::chrono_literals;

// Wall time fixed at the templates' time (so seed ntimes stay valid), moving
// with the real monotonic clock so rate limits and deadlines behave.
constexpr std::int64_t kTemplateTime = 1700000000;
constexpr std::string_view kEndRequest =
    "\n{\"id\":987654321987,\"method\":\"mining.extranonce.subscribe\",\"params\":[]}\n";
constexpr std::string_view kEndAnswer = "{\"id\":987654321987,";

class FuzzClock final : public util::Clock {
 public:
  util::MonoTime Now() const override { return std::chrono::steady_clock::now(); }
  util::WallTime WallNow() const override {
    return util::WallTime(std::chrono::seconds(kTemplateTime)) + (Now() - start_);
  }

 private:
  const util::MonoTime start_ = std::chrono::steady_clock::now();
};

// Accepts every block; nothing else is asked in solo sessions.
class AcceptingNode final : public node::NodeRPC {
 public:
  Result<chain::BlockTemplate> GetBlockTemplate(const std::vector<std::string>&,
                                                std::stop_token) override {
    return Fail("not served");
  }
  Status SubmitBlock(std::string_view block_hex, std::stop_token) override {
    FUZZ_CHECK(block_hex.size() >= 2 * 81);
    return {};
  }
  Result<std::string> GetBestBlockHash(std::stop_token) override { return Fail("not served"); }
  Result<node::BlockchainInfo> GetBlockchainInfo(std::stop_token) override {
    return Fail("not served");
  }
  Result<node::MiningInfo> GetMiningInfo(std::stop_token) override { return Fail("not served"); }
  Result<node::NetworkInfo> GetNetworkInfo(std::stop_token) override { return Fail("not served"); }
  Result<node::AddressInfo> ValidateAddress(std::string_view, std::stop_token) override {
    return Fail("not served");
  }
  Status Ping(std::stop_token) override { return {}; }
  bool IsConnected() const override { return true; }
  void Close() override {}
};

chain::BlockTemplate EasyTemplate() {
  chain::BlockTemplate tpl;
  tpl.version = 536870912;
  tpl.previous_block_hash = "0000000011111111222222223333333344444444555555556666666677777777";
  tpl.coinbase_value = 312500000;
  tpl.cur_time = kTemplateTime;
  tpl.bits = "207fffff";  // half of all hashes meet it: submits reach the node
  tpl.height = 840000;
  tpl.default_witness_commitment =
      "6a24aa21a9ede2f61c3f71d1defd3fa999dfa36953755c690689799962b48bebd836974e8cf9";
  return tpl;
}

// Logs at debug level so that every message is formatted, into /dev/null.
std::shared_ptr<logger::Logger> DiscardingLogger() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("orefold-fuzz-session-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::error_code ignored;
  std::filesystem::remove(dir / "orefold.log", ignored);
  std::filesystem::create_symlink("/dev/null", dir / "orefold.log");
  auto log = logger::Logger::New(dir, "debug");
  FUZZ_CHECK(log.has_value());
  return *log;
}

// A pool job as a pool would send it, with the same easy target.
stratum::JobParams EasyPoolJob() {
  return stratum::JobParams{
      .job_id = "p1",
      .prev_hash = std::string(64, '1'),
      .coinbase1 =
          "01000000010000000000000000000000000000000000000000000000000000000000"
          "000000ffffffff20",
      .coinbase2 =
          "ffffffff0100f2052a010000001976a914000000000000000000000000000000000000"
          "000088ac00000000",
      .version = "20000000",
      .nbits = "207fffff",
      .ntime = "6553f100",  // kTemplateTime
      .clean_jobs = true};
}

std::unique_ptr<stratum::Server> NewServer(const util::Clock& clock,
                                           std::shared_ptr<logger::Logger> log) {
  config::StratumConfig stratum;
  stratum.Port = 0;
  stratum.BanDurationMinutes = 0;  // one input must not lock out the next
  stratum.MaxConnPerIP = 0;
  config::VardiffConfig vardiff;
  vardiff.MinDiff = 1e-10;
  vardiff.StartDiff = 1e-8;
  stratum::ServerOptions options;
  options.settings = stratum::ServerSettings::Fixed(stratum, vardiff);
  options.mining.Coin = "btc";
  options.mining.PayoutAddress = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
  options.node = std::make_shared<AcceptingNode>();
  options.log = std::move(log);
  options.clock = &clock;
  options.listen_host = "127.0.0.1";
  options.io_threads = 2;
  return std::make_unique<stratum::Server>(std::move(options));
}

stratum::ServerHooks CheckingHooks() {
  stratum::ServerHooks hooks;
  hooks.LookupWorkerDiff = [](const std::string& worker) { return worker == "big" ? 1e6 : 0; };
  hooks.OnShareAccepted = [](const stratum::AcceptedShare& share) {
    FUZZ_CHECK(share.header_hex.size() == 160 && share.hash_hex.size() == 64);
  };
  hooks.OnShareForward = [](const stratum::ForwardedShare& share,
                            std::function<void(stratum::ForwardVerdict)> done) {
    done(share.nonce.size() % 2 == 0 ? stratum::ForwardVerdict{true, ""}
                                     : stratum::ForwardVerdict{false, "low difficulty"});
  };
  return hooks;
}

struct Harness {
  Harness() {
    auto log = DiscardingLogger();
    solo = NewServer(clock, log);
    solo->SetHooks(CheckingHooks());
    FUZZ_CHECK(solo->Start().has_value());
    solo->NewBlockTemplate(EasyTemplate());
    FUZZ_CHECK(solo->CurrentJob() != nullptr);

    // The pool: extranonce1 0a0b0c0d and 8 extranonce2 bytes, 2 of them the miner's prefix.
    proxy = NewServer(clock, log);
    proxy->SetHooks(CheckingHooks());
    proxy->SetProxyMode(stratum::ProxyLayout{"0a0b0c0d", 6, 2, 0x1fffe000});
    FUZZ_CHECK(proxy->Start().has_value());
    proxy->SetUpstreamDifficulty(1e-8);
    proxy->BroadcastUpstreamJob(EasyPoolJob());
    FUZZ_CHECK(proxy->CurrentJob() != nullptr);
  }

  FuzzClock clock;
  std::unique_ptr<stratum::Server> solo;
  std::unique_ptr<stratum::Server> proxy;
};

Harness& TheHarness() {
  static Harness harness;
  return harness;
}

// Other programs on a busy machine can briefly use up the local ports, so a
// refused connect is retried for a while; a listener that stays gone is a finding.
int ConnectTo(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      return fd;
    }
    error = errno;
    ::close(fd);
    std::this_thread::sleep_for(50ms);
  }
  std::fprintf(stderr, "connect to 127.0.0.1:%u: %s\n", port, std::strerror(error));
  FUZZ_CHECK(false);
  return -1;
}

// Sends `out` while reading answers, until the end request's answer or the
// server's close. A reset at the end leaves no TIME_WAIT behind, so millions
// of connections do not run out of ports.
void Converse(int fd, std::string_view out) {
  std::string in;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&p, 1, 1000) < 0) break;
    if (!out.empty() && (p.revents & POLLOUT)) {
      const auto n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) out.remove_prefix(static_cast<std::size_t>(n));
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char chunk[65536];
      const auto n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) break;
      if (n > 0) in.append(chunk, static_cast<std::size_t>(n));
      if (in.find(kEndAnswer) != std::string::npos) break;
      if (in.size() > (1u << 20)) in.erase(0, in.size() - 64);
    }
  }
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& harness = TheHarness();
  const bool to_proxy = size > 0 && data[0] == 0x01;
  stratum::Server& server = to_proxy ? *harness.proxy : *harness.solo;
  std::string out(reinterpret_cast<const char*>(data) + (to_proxy ? 1 : 0),
                  size - (to_proxy ? 1 : 0));
  out += kEndRequest;
  Converse(ConnectTo(server.ListenPort()), out);
  return 0;
}
