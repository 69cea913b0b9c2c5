// The page bridge: the round trip of a cheap operation over one keep-alive
// connection (as a browser makes its calls), and the fan-out of events to ten
// WebSocket clients at a fixed rate, counting what each received.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Builds a bridge whose only operation, "Ping", always passes its check and returns true, and
// throws if the bridge fails to start, so both benchmarks measure transport cost rather than
// operation work.
std::unique_ptr<orefold::bridge::Bridge> StartBridge() {
  orefold::bridge::OperationTable operations;
  operations["Ping"] = {
      .check = [](const nlohmann::json&) -> orefold::Status { return {}; },
      .call = [](const nlohmann::json&) -> orefold::Result<nlohmann::ordered_json> {
        return nlohmann::ordered_json(true);
      }};
  auto bridge = orefold::bridge::Bridge::Start(std::move(operations), {});
  if (!bridge) throw std::runtime_error(bridge.error().Message());
  return std::move(*bridge);
}

void ApiRoundTrip(benchmark::State& state) {
  const auto bridge = StartBridge();
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), bridge->Port()));
  // Beast encodes the HTTP version as 10 × major + minor, so 11 is HTTP/1.1, which keeps the one
  // connection alive between calls.
  http::request<http::string_body> request(http::verb::post, "/api/Ping", 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(bridge->Port()));
  request.set(http::field::authorization, "Bearer " + bridge->Token());
  request.set(http::field::content_type, "application/json");
  request.keep_alive(true);
  request.body() = "[]";
  // Sets Content-Length from the body "[]" (2 bytes), so it must come after the body is assigned.
  request.prepare_payload();
  // Kept outside the loop because a read may leave bytes that belong to the next response.
  beast::flat_buffer buffer;
  std::vector<double> latencies_us;
  for (auto _ : state) {
    const auto started = Clock::now();
    http::write(stream, request);
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    latencies_us.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    if (response.result() != http::status::ok) state.SkipWithError("call refused");
  }
  std::sort(latencies_us.begin(), latencies_us.end());
  // Nearest-rank quantile on the sorted latencies: with 101 samples, q = 0.99 gives index 99
  // (truncated), the second largest; with no samples it gives 0.
  const auto at = [&](double q) {
    return latencies_us.empty() ? 0 : latencies_us[static_cast<std::size_t>(q * (latencies_us.size() - 1))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  // kIsRate divides the iteration count by the elapsed time, which gives calls per second.
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ApiRoundTrip)->UseRealTime()->MinTime(3);

// One client of /api/events: counts the events it reads until told to stop.
class EventReader {
 public:
  // Connects and completes the handshake before the reader thread starts, so the thread only ever
  // reads from an open stream; the token travels in the query string.
  EventReader(unsigned short port, const std::string& token) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/api/events?token=" + token);
    thread_ = std::thread([this] { Read(); });
  }
  // Shutting the socket down makes the blocking read in Read fail, which ends the thread's loop;
  // join must come before the members it uses are destroyed.
  ~EventReader() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    thread_.join();
  }
  int Received() const { return received_.load(); }

 private:
  // Each successful read counts one message and empties the buffer; any error ends the loop. The
  // error is printed only if nothing was ever received.
  void Read() {
    beast::flat_buffer buffer;
    beast::error_code error;
    for (;;) {
      ws_.read(buffer, error);
      if (error) break;
      ++received_;
      buffer.consume(buffer.size());
    }
    if (received_ == 0) std::fprintf(stderr, "event reader: %s\n", error.message().c_str());
  }
  asio::io_context io_;
  beast::websocket::stream<beast::tcp_stream> ws_;
  std::atomic<int> received_{0};
  std::thread thread_;
};

// 10 clients, `events` published at 1,000 a second; "lost" must be 0.
void EventFanOut(benchmark::State& state) {
  constexpr int kClients = 10;
  const int events = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A fresh bridge for each iteration. It is declared before the readers, so the readers are
    // destroyed first.
    const auto bridge = StartBridge();
    std::vector<std::unique_ptr<EventReader>> readers;
    for (int i = 0; i < kClients; ++i) {
      readers.push_back(std::make_unique<EventReader>(bridge->Port(), bridge->Token()));
    }
    while (!bridge->HasClients()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // HasClients turns true as soon as one client registers, so this pause gives the other nine
    // time to register too.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // every client registered
    const auto start = Clock::now();
    for (int i = 0; i < events; ++i) {
      // The schedule is absolute, event i at start + i ms, so a late publish does not delay the
      // ones after it; 3000 events take about 3 s.
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * i));
      bridge->Publish("stats:updated", nlohmann::ordered_json{{"n", i}, {"totalHashrate", 1e15}});
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    const auto all_in = [&] {
      return std::all_of(readers.begin(), readers.end(),
                         [&](const auto& r) { return r->Received() >= events; });
    };
    while (!all_in() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int lost = 0;
    // Each reader's shortfall is clamped at 0, so with 3000 events and nothing lost "delivered" is
    // 30000.
    for (const auto& reader : readers) lost += std::max(0, events - reader->Received());
    state.counters["lost"] = lost;
    state.counters["delivered"] = kClients * events - lost;
  }
}
BENCHMARK(EventFanOut)->Arg(3000)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
