// Block template parsing, the hot path of a new block: a 4000-transaction
// template (about 2.8 MB of JSON, the shape fakenode and real nodes write),
// parsed from memory; and fetched from fakenode over loopback and parsed.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>

#include "node/client.h"
#include "node/record_parse.h"
#include "support/fakenode_process.h"

namespace {

std::string RandomHex(std::mt19937_64& rng, std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes * 2, '0');
  for (char& c : out) c = kDigits[rng() & 15];
  return out;
}

// A template with `count` transactions of 110 to 400 bytes.
std::string MakeTemplateJSON(int count) {
  std::mt19937_64 rng(42);
  nlohmann::ordered_json txs = nlohmann::ordered_json::array();
  for (int i = 0; i < count; ++i) {
    txs.push_back({{"data", RandomHex(rng, 110 + rng() % 290)},
                   {"txid", RandomHex(rng, 32)},
                   {"hash", RandomHex(rng, 32)},
                   {"depends", nlohmann::ordered_json::array()},
                   {"fee", 200 + rng() % 20000},
                   {"sigops", 1 + rng() % 8},
                   {"weight", 400 + rng() % 1200}});
  }
  nlohmann::ordered_json tmpl = {
      {"capabilities", {"proposal"}},
      {"version", 536870912},
      {"rules", {"csv", "!segwit", "taproot"}},
      {"vbavailable", nlohmann::ordered_json::object()},
      {"vbrequired", 0},
      {"previousblockhash", RandomHex(rng, 32)},
      {"transactions", txs},
      {"coinbaseaux", nlohmann::ordered_json::object()},
      {"coinbasevalue", 312500000 + 9876543},
      {"longpollid", RandomHex(rng, 32) + "1234"},
      {"target", RandomHex(rng, 32)},
      {"mintime", 1700000000},
      {"mutable", {"time", "transactions", "prevblock"}},
      {"noncerange", "00000000ffffffff"},
      {"sigoplimit", 80000},
      {"sizelimit", 4000000},
      {"weightlimit", 4000000},
      {"curtime", 1700000600},
      {"bits", "17034219"},
      {"height", 820000},
      {"default_witness_commitment", "6a24aa21a9ed" + RandomHex(rng, 32)}};
  return tmpl.dump();
}

void BM_ParseTemplate(benchmark::State& state) {
  const std::string json = MakeTemplateJSON(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto tmpl = orefold::node::ParseBlockTemplate(json);
    if (!tmpl || tmpl->transactions.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(tmpl);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
  state.counters["json_bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_ParseTemplate)->Arg(4000)->Unit(benchmark::kMillisecond);

// Includes fakenode's own time to write the template (Python), so it is an
// upper bound of what a real node's answer costs us.
void BM_FetchAndParseFromFakenode(benchmark::State& state) {
  auto node = orefold::testing::FakeNodeProcess::Start(
      {.txcount = static_cast<int>(state.range(0)), .zmq = false});
  if (!node) {
    state.SkipWithError(node.error().Message().c_str());
    return;
  }
  orefold::node::Client client({.port = (*node)->RPCPort(),
                                .username = "user",
                                .password = "pass",
                                .timeout = std::chrono::seconds(30),
                                .attempts = 1});
  for (auto _ : state) {
    auto tmpl = client.GetBlockTemplate({"segwit"});
    if (!tmpl) {
      state.SkipWithError(tmpl.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(tmpl);
  }
}
BENCHMARK(BM_FetchAndParseFromFakenode)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
