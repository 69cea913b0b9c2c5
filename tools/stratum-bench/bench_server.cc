// stratum-bench-server: the Stratum server under test for stratum-bench. It
// runs Orefold's server on 127.0.0.1 with a synthetic block template (2000
// transactions, a difficulty no share reaches) and answers commands on stdin,
// one per line:
//   job   builds a job for a new tip, then broadcasts it; prints
//         "broadcast <job id> <wall-clock ns just before the broadcast>"
//   quit  stops the server and exits
// At start it prints "port <n>". Limits that would refuse a load test (message
// rate, connection caps, the spam guard) are off.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "stratum/server.h"

namespace {

using orefold::stratum::Server;

orefold::chain::BlockTemplate SyntheticTemplate(int tip) {
  orefold::chain::BlockTemplate tpl;
  tpl.version = 0x20000000;
  tpl.previous_block_hash = fmt::format("{:064x}", 0xabc000 + tip);
  tpl.coinbase_value = 312500000;
  tpl.bits = "1d00ffff";
  tpl.height = 800000 + tip;
  tpl.cur_time = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  for (int i = 0; i < 2000; ++i) {
    orefold::chain::TemplateTransaction tx;
    tx.txid = fmt::format("{:064x}", i + 1);
    tx.hash = tx.txid;
    tx.data = "00";
    tpl.transactions.push_back(std::move(tx));
  }
  return tpl;
}

}  // namespace

int main() {
  orefold::config::StratumConfig stratum;
  stratum.Port = 0;
  stratum.MaxConn = 0;
  stratum.MaxConnPerIP = 0;
  stratum.MaxMsgPerSec = 0;
  stratum.InvalidShareThreshold = 0;
  orefold::config::VardiffConfig vardiff;
  vardiff.MinDiff = 1e-12;
  vardiff.StartDiff = 1;

  orefold::stratum::ServerOptions options;
  options.settings = orefold::stratum::ServerSettings::Fixed(stratum, vardiff);
  options.mining.PayoutAddress = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
  options.listen_host = "127.0.0.1";
  Server server(std::move(options));
  if (auto started = server.Start(); !started) {
    std::cerr << started.error().Message() << "\n";
    return 1;
  }
  int tip = 0;
  server.NewBlockTemplate(SyntheticTemplate(tip));
  std::cout << "port " << server.ListenPort() << std::endl;

  for (std::string command; std::getline(std::cin, command);) {
    if (command == "job") {
      // The job is built first: the figure is the broadcast's alone.
      auto job = server.Jobs().CreateJob(
          std::make_shared<const orefold::chain::BlockTemplate>(SyntheticTemplate(++tip)), 4);
      if (!job) return 1;
      const auto t0 = std::chrono::system_clock::now().time_since_epoch();
      server.BroadcastJob(*job, true);
      std::cout << "broadcast " << (*job)->id << " "
                << std::chrono::duration_cast<std::chrono::nanoseconds>(t0).count() << std::endl;
    } else if (command == "quit") {
      break;
    }
  }
  server.Stop();
  return 0;
}
