#include "upstream/connection.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace orefold::upstream {
namespace {

// TCP_KEEPIDLE and TCP_KEEPINTVL exist on Linux and on current Windows; where
// they do not, keep-alive runs with the system's period.
template <int Name>
[[maybe_unused]] void SetTcpOption(tcp::socket& socket, int value) {
  ErrorCode ignored;
  socket.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, Name>(value), ignored);
}

}  // namespace

Connection::Connection(const asio::any_io_executor& strand,
                       std::chrono::milliseconds write_timeout)
    : socket_(strand), reader_(strand), write_deadline_(strand), write_timeout_(write_timeout) {}

void Connection::ApplyOptions(std::chrono::seconds keepalive_period) {
  ErrorCode ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  socket_.set_option(asio::socket_base::keep_alive(true), ignored);
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL)
  const int seconds = static_cast<int>(keepalive_period.count());
  SetTcpOption<TCP_KEEPIDLE>(socket_, seconds);
  SetTcpOption<TCP_KEEPINTVL>(socket_, seconds);
#else
  (void)keepalive_period;
#endif
}

void Connection::Send(std::string_view line) {
  if (closed_) return;
  outgoing_.append(line);
  if (writing_) return;
  writing_ = true;
  asio::co_spawn(socket_.get_executor(), WriteLoop(shared_from_this()), asio::detached);
}

asio::awaitable<void> Connection::WriteLoop(std::shared_ptr<Connection> self) {
  std::string chunk;
  while (!outgoing_.empty() && !closed_) {
    chunk.clear();
    chunk.swap(outgoing_);
    write_deadline_.expires_after(write_timeout_);
    // A deadline that fires just as its write completes must not close the
    // connection: it only counts for the write it was armed for.
    write_deadline_.async_wait([self, seq = write_seq_](const ErrorCode& error) {
      if (!error && seq == self->write_seq_) self->Close("write timeout");
    });
    const auto [error, written] = co_await asio::async_write(socket_, asio::buffer(chunk), kAsTuple);
    ++write_seq_;
    write_deadline_.cancel();
    if (error) Close("write error: " + error.message());
  }
  writing_ = false;
}

void Connection::Close(std::string reason) {
  if (closed_) return;
  closed_ = true;
  close_reason_ = std::move(reason);
  outgoing_.clear();
  ErrorCode ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  reader_.Cancel();
  write_deadline_.cancel();
}

}  // namespace orefold::upstream
