/*
 * Drives one simulated miner on a loopback Stratum connection as coroutines. Run connects,
 * subscribes, authorizes and waits for the first job, then reads lines until the socket fails,
 * passing notifications to OnNotify and responses to OnResponse. Shares are sent either on a timer
 * (Pace) or pipelined, where each answer triggers the next one. Every outgoing line goes through
 * Queue, which keeps at most one Flush coroutine writing. Results go into the shared LoadCounters
 * and this client's LoadStats.
 */
#include "load_client.h"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <nlohmann/json.hpp>

namespace orefold::bench {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Completions yield (error, ...) tuples instead of throwing, so failures are checked inline.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

namespace {

// Wall clock: block changes are timed from the node's publish time.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

LoadClient::LoadClient(asio::io_context& io, std::uint16_t port, int index, LoadCounters& counters,
                       LoadStats& stats)
    : socket_(io), port_(port), index_(index), counters_(counters), stats_(stats) {}

asio::awaitable<void> LoadClient::Run() {
  // A client whose handshake fails never counts as ready.
  if (!co_await Handshake()) co_return;
  counters_.ready++;
  for (;;) {
    auto [error, length] =
        co_await asio::async_read_until(socket_, asio::dynamic_buffer(buffer_), '\n', kTuple);
    if (error) {
      if (!closing_) counters_.disconnected++;
      co_return;
    }
    // length includes the newline, which is cut off here.
    OnLine(std::string_view(buffer_).substr(0, length - 1));
    buffer_.erase(0, length);
  }
}

// Subscribe and authorise, then wait for the first job.
asio::awaitable<bool> LoadClient::Handshake() {
  const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port_);
  if (auto [error] = co_await socket_.async_connect(server, kTuple); error) co_return false;
  socket_.set_option(tcp::no_delay(true));
  Queue(R"({"id":1,"method":"mining.subscribe","params":["stratum-bench/1.0"]})"
        "\n");
  Queue(fmt::format(R"({{"id":2,"method":"mining.authorize","params":["bench.{}","x"]}})"
                    "\n",
                    index_));
  // Loops until both the subscribe answer and a first notify have been seen; other lines, such as
  // the authorize answer, are skipped.
  while (job_id_.empty() || extranonce1_.empty()) {
    auto [error, length] =
        co_await asio::async_read_until(socket_, asio::dynamic_buffer(buffer_), '\n', kTuple);
    if (error) co_return false;
    // Parses without exceptions; lines that fail to parse are discarded and skipped.
    const auto message = nlohmann::json::parse(buffer_.substr(0, length), nullptr, false);
    buffer_.erase(0, length);
    if (message.is_discarded()) continue;
    if (message.value("id", nlohmann::json()) == 1) {
      extranonce1_ = message.at("result").at(1).get<std::string>();
      // Converts bytes to hex digits: a size of 8 gives 16-digit extranonce2 values.
      extranonce2_hex_digits_ = 2 * message.at("result").at(2).get<int>();
    } else if (message.value("method", "") == "mining.notify") {
      job_id_ = message.at("params").at(0).get<std::string>();
      ntime_ = message.at("params").at(7).get<std::string>();
    }
  }
  co_return true;
}

void LoadClient::OnLine(std::string_view line) {
  // Server-initiated messages carry a null id; only mining.notify among them is used.
  if (line.starts_with(R"({"id":null)")) {
    if (line.find("\"mining.notify\"") != std::string_view::npos) OnNotify(line);
    return;
  }
  OnResponse(line);
}

// Only the job id (first param), ntime (last text param) and the clean flag
// are needed; a full JSON parse of every notify would make the client the
// bottleneck.
void LoadClient::OnNotify(std::string_view line) {
  constexpr std::string_view kParams = R"("params":[")";
  const std::size_t id_begin = line.find(kParams);
  // In a notify ending "ntime",true]} the last quote closes ntime, so searching backward from just
  // before it finds where ntime starts.
  const std::size_t ntime_end = line.rfind('"');
  if (id_begin == std::string_view::npos || ntime_end == std::string_view::npos) return;
  const std::size_t id_start = id_begin + kParams.size();
  job_id_ = line.substr(id_start, line.find('"', id_start) - id_start);
  const std::size_t ntime_start = line.rfind('"', ntime_end - 1) + 1;
  ntime_ = line.substr(ntime_start, ntime_end - ntime_start);
  // Only clean jobs are timed; they record this client's arrival time on the wall clock.
  if (line.find("\",true]", ntime_end) == std::string_view::npos) return;
  counters_.clean_arrival_ns[static_cast<std::size_t>(index_)] = NowNs();
  counters_.arrivals++;
}

// Answers come back in request order on one connection.
void LoadClient::OnResponse(std::string_view line) {
  constexpr std::string_view kPrefix = R"({"id":)";
  if (!line.starts_with(kPrefix) || sent_.empty()) return;
  std::uint64_t id = 0;
  const char* begin = line.data() + kPrefix.size();
  // A non-numeric id leaves 0, which matches no pending share.
  std::from_chars(begin, line.data() + line.size(), id);
  while (!sent_.empty() && sent_.front().first < id) sent_.pop_front();
  if (sent_.empty() || sent_.front().first != id) return;
  const auto elapsed = std::chrono::steady_clock::now() - sent_.front().second;
  sent_.pop_front();
  counters_.in_flight--;
  stats_.latencies_us.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  if (line.find(R"("result":true)") != std::string_view::npos) {
    stats_.accepted++;
  } else {
    stats_.rejected++;
  }
  // In pipelined mode each answer sends one more share, so the number in flight stays at the
  // starting depth while the phase lasts.
  if (pipelined_ && counters_.phase.load() == Phase::kShares) SendShare();
}

void LoadClient::SendShare() {
  const std::uint64_t id = next_id_++;
  // extranonce2 is a per-client counter zero-padded to the subscribed width, so 5 with 16 digits
  // becomes 0000000000000005; the nonce is fixed.
  Queue(fmt::format(
      R"({{"id":{},"method":"mining.submit","params":["bench.{}","{}","{:0{}x}","{}","00000000"]}})"
      "\n",
      id, index_, job_id_, next_extranonce2_++, extranonce2_hex_digits_, ntime_));
  sent_.emplace_back(id, std::chrono::steady_clock::now());
  counters_.in_flight++;
}

asio::awaitable<void> LoadClient::Pace(std::chrono::nanoseconds interval,
                                       std::chrono::nanoseconds offset) {
  asio::steady_timer timer(socket_.get_executor());
  // Deadlines are absolute, so a late wake-up does not shift later sends; the offset staggers
  // clients.
  auto next = std::chrono::steady_clock::now() + offset;
  while (counters_.phase.load() != Phase::kDrain) {
    timer.expires_at(next);
    co_await timer.async_wait(kTuple);
    next += interval;
    // The phase is checked after each wait; the loop keeps sleeping in other phases until kDrain.
    if (counters_.phase.load() == Phase::kShares) SendShare();
  }
}

void LoadClient::StartPipeline(int depth) {
  pipelined_ = true;
  for (int i = 0; i < depth; ++i) SendShare();
}

// Lines written while a write is in progress go out together with the next one.
void LoadClient::Queue(std::string line) {
  outgoing_ += line;
  // A running Flush picks up the appended text, so only one write is outstanding at a time.
  if (writing_) return;
  writing_ = true;
  asio::co_spawn(socket_.get_executor(), Flush(), asio::detached);
}

asio::awaitable<void> LoadClient::Flush() {
  while (!outgoing_.empty()) {
    const std::string chunk = std::move(outgoing_);
    // Cleared because a moved-from string need not be empty.
    outgoing_.clear();
    if (auto [error, written] = co_await asio::async_write(socket_, asio::buffer(chunk), kTuple);
        error) {
      // On error the rest stays unsent; writing_ is still cleared, so a later Queue starts a new
      // Flush.
      break;
    }
  }
  writing_ = false;
}

void LoadClient::Close() {
  // Set first so the read error this close causes in Run is not counted as a disconnect.
  closing_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace orefold::bench
