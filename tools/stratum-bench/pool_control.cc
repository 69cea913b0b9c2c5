/*
 * Talks to a pool control port over one persistent blocking connection, sending one command line
 * and reading one reply line, then parses the job and stats replies.
 */
#include "pool_control.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <sstream>
#include <stdexcept>

namespace orefold::bench {

namespace asio = boost::asio;

PoolControl::PoolControl(std::uint16_t port) : socket_(io_) {
  socket_.connect({asio::ip::make_address("127.0.0.1"), port});
}

std::string PoolControl::Call(const std::string& command) {
  asio::write(socket_, asio::buffer(command + "\n"));
  // read_until may read past the newline, so any bytes after the first line stay in buffer_ for
  // the next call. `length` includes the newline, which substr drops.
  const std::size_t length = asio::read_until(socket_, asio::dynamic_buffer(buffer_), '\n');
  std::string line = buffer_.substr(0, length - 1);
  buffer_.erase(0, length);
  return line;
}

std::int64_t PoolControl::SendJob() {
  std::istringstream answer(Call("job"));  // "job <id> <ns>"
  std::string word;
  std::string id;
  std::int64_t sent_ns = 0;
  if (!(answer >> word >> id >> sent_ns) || word != "job") {
    throw std::runtime_error("pool did not send a job: " + answer.str());
  }
  return sent_ns;
}

PoolStats PoolControl::Stats() {
  std::istringstream answer(Call("stats"));  // "submits <n> cpu <s>"
  std::string word;
  PoolStats stats;
  // The label words are read into `word` and discarded. When a reply is malformed, the fields that
  // were not parsed stay at zero.
  answer >> word >> stats.submits >> word >> stats.cpu_seconds;
  return stats;
}

}  // namespace orefold::bench
