// Dialling the pool: name resolution and connect under one deadline, both
// interrupted by Stop.
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>

#include "upstream/client_core.h"
#include "upstream/layout.h"

namespace orefold::upstream {

// Fails before any I/O when the url has no port. The connection is made early so that the timer
// and Stop (through dialing_) can close it. A closed connection is how a timeout or stop is
// detected later, and its close reason becomes the error.
asio::awaitable<Result<std::shared_ptr<Connection>>> ClientCore::Dial() {
  auto address = SplitHostPort(url_);
  if (!address) co_return std::unexpected(address.error());
  auto connection = std::make_shared<Connection>(strand_, settings_.write_timeout);
  dialing_ = connection;
  dial_timer_.expires_after(settings_.dial_timeout);
  // On expiry it closes the connection, which aborts a running connect, and cancels the resolver.
  // A cancelled timer (error set) does nothing.
  dial_timer_.async_wait([this, connection](const ErrorCode& error) {
    if (error) return;
    connection->Close("i/o timeout");
    resolver_.cancel();
  });
  auto [error, endpoints] =
      co_await resolver_.async_resolve(address->host, address->port, kAsTuple);
  // Skips the connect when the timer or Stop closed the connection during name resolution.
  if (!error && !connection->IsClosed()) {
    std::tie(error, std::ignore) =
        co_await asio::async_connect(connection->Socket(), endpoints, kAsTuple);
  }
  dial_timer_.cancel();
  dialing_.reset();
  // Checked before error, so a timeout reports "i/o timeout" and not the cancellation error it
  // caused.
  if (connection->IsClosed()) co_return Fail(connection->CloseReason());
  if (error) co_return Fail(error.message());
  connection->ApplyOptions(settings_.keepalive_period);
  co_return connection;
}

// The connection becomes the client's current one and its reader starts.
void ClientCore::Adopt(std::shared_ptr<Connection> connection) {
  current_ = connection;
  connected_ = true;
  running_ = true;
  asio::co_spawn(strand_, ReadLoop(std::move(connection)), asio::detached);
}

}  // namespace orefold::upstream
