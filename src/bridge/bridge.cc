/*
 * Starts and stops the page server. Start binds an IPv4 acceptor and builds the shared BridgeState
 * once the bound port is known. It then spawns the accept coroutine on a one-thread io_context and
 * runs that context on its own thread. Each accepted socket gets its own ServeHTTP coroutine on
 * that context, which hands operations to the worker pool. OpenLAN adds a second acceptor at the
 * same port on another address, guarded by a Door that checks the page key against a limiter kept
 * for the bridge's life. Stop runs once and tears down in a fixed order: hub, context, I/O thread,
 * workers, acceptor.
 */
#include "bridge/bridge.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/post.hpp>
#include <algorithm>
#include <mutex>
#include <thread>

#include "bridge/bridge_state.h"
#include "bridge/http_session.h"
#include "util/secret.h"

namespace orefold::bridge {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Bridge::Impl {
  // A worker_count below 1 is raised to 1, so the pool always has at least one thread; state may
  // start null and is filled in by Start after binding.
  Impl(std::shared_ptr<BridgeState> shared, int worker_count)
      : state(std::move(shared)), workers(static_cast<std::size_t>(std::max(worker_count, 1))) {}

  asio::awaitable<void> AcceptLoop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      // An aborted accept or a closed acceptor ends the loop, so closing the acceptor never leaves
      // the loop spinning on errors.
      if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (error) continue;  // a connection that failed before we took it
      // Turns off Nagle so small responses go out at once; a failure here is ignored, since error
      // is reused without being checked.
      socket.set_option(tcp::no_delay(true), error);
      // Loopback connections pass no door, so ServeHTTP falls back to the state's loopback door,
      // which checks the per-start token.
      asio::co_spawn(io, ServeHTTP(std::move(socket), state, workers.get_executor()),
                     asio::detached);
    }
  }

  // The local network's listener; the frame keeps the acceptor and its door alive.
  asio::awaitable<void> LANAcceptLoop(std::shared_ptr<tcp::acceptor> lan,
                                      std::shared_ptr<const Door> door) {
    for (;;) {
      auto [error, socket] = co_await lan->async_accept(asio::as_tuple(asio::use_awaitable));
      if (error == asio::error::operation_aborted || !lan->is_open()) co_return;
      if (error) continue;
      socket.set_option(tcp::no_delay(true), error);
      // The LAN door is passed on, so these connections check the page key and the shared limiter
      // instead of the token.
      asio::co_spawn(io, ServeHTTP(std::move(socket), state, workers.get_executor(), door),
                     asio::detached);
    }
  }

  // The close runs on the I/O thread, which owns the acceptor's pending accept.
  void CloseLANLocked() {
    if (!lan_acceptor) return;
    // The door is marked shut at once, before the posted close has run on the I/O thread.
    lan_door->shut = true;
    // Moving the pointer out empties lan_acceptor, so a second call returns at the check above;
    // the accept loop's frame keeps its own reference to the acceptor.
    asio::post(io, [lan = std::move(lan_acceptor)] {
      boost::system::error_code ignored;
      lan->close(ignored);
    });
    // The door lives on in the accept loop's frame and in each connection that holds it.
    lan_door.reset();
  }

  // Declared first: destroyed last, after everything that posts to it.
  asio::io_context io{1};
  // Null only between the Impl's construction and the bind in Start.
  std::shared_ptr<BridgeState> state;
  asio::thread_pool workers;
  tcp::acceptor acceptor{io};
  std::string url_host;
  unsigned short port = 0;
  // Makes Stop idempotent: the destructor's call after an explicit Stop does nothing.
  std::once_flag stopped;
  std::thread io_thread;

  std::mutex lan_mu;
  std::shared_ptr<tcp::acceptor> lan_acceptor;  // guarded by lan_mu
  std::shared_ptr<Door> lan_door;               // guarded by lan_mu
  // Kept across re-opening: turning the page off and on does not forgive wrong keys.
  const std::shared_ptr<LoginLimiter> limiter = std::make_shared<LoginLimiter>();
};

// Steps run in order: secret, address, bind, state, accept loop, I/O thread; a failure before the
// thread starts returns an error with nothing running.
Result<std::unique_ptr<Bridge>> Bridge::Start(OperationTable operations, BridgeOptions options) {
  auto token = util::NewSecret("page token");
  if (!token) return std::unexpected(token.error());
  boost::system::error_code error;
  const auto address = asio::ip::make_address_v4(options.address, error);
  if (error) return Fail("page server address " + options.address + ": " + error.message());
  const int worker_count = options.workers;
  // The state needs the port, which is known only after binding: bind first.
  auto impl = std::make_unique<Impl>(nullptr, worker_count);
  tcp::acceptor& acceptor = impl->acceptor;
  const tcp::endpoint endpoint(address, options.port);
  // The chain stops at the first step that fails, since each call returns the error code and a
  // non-zero code tests true.
  if (acceptor.open(endpoint.protocol(), error) ||
      acceptor.set_option(tcp::acceptor::reuse_address(true), error) ||
      acceptor.bind(endpoint, error) || acceptor.listen(asio::socket_base::max_listen_connections, error)) {
    return Fail("page server on " + options.address + ":" + std::to_string(options.port) + ": " +
                error.message());
  }
  // With options.port 0 the system picks the port, say 49731; that bound number is what the state,
  // the page URL and the LAN listener use.
  const unsigned short port = acceptor.local_endpoint().port();
  impl->port = port;
  impl->url_host = address.is_unspecified() ? "127.0.0.1" : options.address;
  impl->state = std::make_shared<BridgeState>(std::move(operations), std::move(*token),
                                              HostRules(options.address, port), std::move(options));
  // Spawned before the thread starts, so run() has work and does not return at once.
  asio::co_spawn(impl->io, impl->AcceptLoop(), asio::detached);
  impl->io_thread = std::thread([&io = impl->io] { io.run(); });
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bridge::~Bridge() { Stop(); }

void Bridge::Stop() {
  std::call_once(impl_->stopped, [this] {
    // Closing the hub first drops every event client and refuses new ones, so publishers stop
    // offering to sockets that are about to go.
    impl_->state->hub.Close();
    // Connections and their coroutines are dropped with the stopped context;
    // operations already running finish on the workers first.
    impl_->io.stop();
    // Once the I/O thread has returned, no connection can hand more work to the pool, so joining
    // the workers next waits only for calls already running.
    if (impl_->io_thread.joinable()) impl_->io_thread.join();
    impl_->workers.join();
    boost::system::error_code ignored;
    // The acceptor closes last, after the context that waited on it has stopped.
    impl_->acceptor.close(ignored);
  });
}

unsigned short Bridge::Port() const { return impl_->port; }

const std::string& Bridge::Token() const { return impl_->state->token; }

std::string Bridge::PageURL() const {
  return "http://" + impl_->url_host + ":" + std::to_string(Port()) + "/#token=" + Token();
}

Status Bridge::OpenLAN(const std::string& address,
                       std::shared_ptr<const appcore::PageKey> key) {
  boost::system::error_code error;
  const auto ip = asio::ip::make_address_v4(address, error);
  if (error) return Fail("LAN page address " + address + ": " + error.message());
  // Runs on the same I/O context and binds the same port as the loopback listener.
  auto lan = std::make_shared<tcp::acceptor>(impl_->io);
  const tcp::endpoint endpoint(ip, impl_->port);
  // SO_REUSEPORT: a listener closed a moment ago may not be closed yet on the I/O thread.
  using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
  if (lan->open(endpoint.protocol(), error) ||
      lan->set_option(tcp::acceptor::reuse_address(true), error) ||
      lan->set_option(ReusePort(true), error) || lan->bind(endpoint, error) ||
      lan->listen(asio::socket_base::max_listen_connections, error)) {
    return Fail("page server on " + address + ":" + std::to_string(impl_->port) + ": " +
                error.message());
  }
  // Shares the bridge-wide limiter, so wrong-key counts carry over when the LAN page is closed and
  // opened again.
  auto door = std::make_shared<Door>(
      HostRules(address, impl_->port),
      [key = std::move(key)](std::string_view offered) { return key->Matches(offered); },
      impl_->limiter, true);
  {
    std::lock_guard lock(impl_->lan_mu);
    // Any earlier LAN listener is closed under the same lock before the new one is stored, so this
    // keeps at most one LAN acceptor and door.
    impl_->CloseLANLocked();
    impl_->lan_acceptor = lan;
    impl_->lan_door = door;
  }
  // Spawned after the lock is released; this only queues work on the I/O context and never waits
  // for it.
  asio::co_spawn(impl_->io, impl_->LANAcceptLoop(std::move(lan), std::move(door)), asio::detached);
  return {};
}

void Bridge::CloseLAN() {
  std::lock_guard lock(impl_->lan_mu);
  impl_->CloseLANLocked();
}

// Ends only the LAN event sockets; the LAN acceptor stays open.
void Bridge::EndLANSessions() { impl_->state->hub.EndLAN(); }

void Bridge::Publish(const std::string& name,
                     const std::optional<nlohmann::ordered_json>& payload) {
  impl_->state->hub.Publish(name, payload);
}

bool Bridge::HasClients() const { return impl_->state->hub.HasClients(); }

}  // namespace orefold::bridge
