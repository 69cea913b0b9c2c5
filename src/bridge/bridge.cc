#include "bridge/bridge.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <mutex>
#include <thread>

#include "bridge/bridge_state.h"
#include "bridge/http_session.h"

namespace orefold::bridge {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Bridge::Impl {
  Impl(std::shared_ptr<BridgeState> shared, int worker_count)
      : state(std::move(shared)), workers(static_cast<std::size_t>(std::max(worker_count, 1))) {}

  asio::awaitable<void> AcceptLoop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (error) continue;  // a connection that failed before we took it
      socket.set_option(tcp::no_delay(true), error);
      asio::co_spawn(io, ServeHTTP(std::move(socket), state, workers.get_executor()),
                     asio::detached);
    }
  }

  // Declared first: destroyed last, after everything that posts to it.
  asio::io_context io{1};
  std::shared_ptr<BridgeState> state;
  asio::thread_pool workers;
  tcp::acceptor acceptor{io};
  std::string url_host;
  unsigned short port = 0;
  std::once_flag stopped;
  std::thread io_thread;
};

Result<std::unique_ptr<Bridge>> Bridge::Start(OperationTable operations, BridgeOptions options) {
  auto token = NewToken();
  if (!token) return std::unexpected(token.error());
  boost::system::error_code error;
  const auto address = asio::ip::make_address_v4(options.address, error);
  if (error) return Fail("page server address " + options.address + ": " + error.message());
  const int worker_count = options.workers;
  // The state needs the port, which is known only after binding: bind first.
  auto impl = std::make_unique<Impl>(nullptr, worker_count);
  tcp::acceptor& acceptor = impl->acceptor;
  const tcp::endpoint endpoint(address, options.port);
  if (acceptor.open(endpoint.protocol(), error) ||
      acceptor.set_option(tcp::acceptor::reuse_address(true), error) ||
      acceptor.bind(endpoint, error) || acceptor.listen(asio::socket_base::max_listen_connections, error)) {
    return Fail("page server on " + options.address + ":" + std::to_string(options.port) + ": " +
                error.message());
  }
  const unsigned short port = acceptor.local_endpoint().port();
  impl->port = port;
  impl->url_host = address.is_unspecified() ? "127.0.0.1" : options.address;
  impl->state = std::make_shared<BridgeState>(std::move(operations), std::move(*token),
                                              HostRules(options.address, port), std::move(options));
  asio::co_spawn(impl->io, impl->AcceptLoop(), asio::detached);
  impl->io_thread = std::thread([&io = impl->io] { io.run(); });
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bridge::~Bridge() { Stop(); }

void Bridge::Stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->state->hub.Close();
    // Connections and their coroutines are dropped with the stopped context;
    // operations already running finish on the workers first.
    impl_->io.stop();
    if (impl_->io_thread.joinable()) impl_->io_thread.join();
    impl_->workers.join();
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
  });
}

unsigned short Bridge::Port() const { return impl_->port; }

const std::string& Bridge::Token() const { return impl_->state->token; }

std::string Bridge::PageURL() const {
  return "http://" + impl_->url_host + ":" + std::to_string(Port()) + "/#token=" + Token();
}

void Bridge::Publish(const std::string& name,
                     const std::optional<nlohmann::ordered_json>& payload) {
  impl_->state->hub.Publish(name, payload);
}

bool Bridge::HasClients() const { return impl_->state->hub.HasClients(); }

}  // namespace orefold::bridge
