#include "bridge/event_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "wire/net.h"

namespace orefold::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = EventQueue::Clock;

namespace {

// The page sends nothing but control frames; a larger message is a misbehaving client.
constexpr std::size_t kMaxIncomingMessage = 4096;

}  // namespace

EventSocket::EventSocket(beast::tcp_stream stream, std::shared_ptr<BridgeState> state, bool lan)
    : ws_(std::move(stream)),
      state_(std::move(state)),
      lan_(lan),
      queue_({state_->options.max_queued_events, state_->options.thin_interval}),
      wake_(ws_.get_executor()) {}

asio::awaitable<void> EventSocket::Serve(std::shared_ptr<EventSocket> self, Request request) {
  beast::get_lowest_layer(self->ws_).expires_never();
  self->ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  self->ws_.read_message_max(kMaxIncomingMessage);
  self->ws_.text(true);
  // Listed before the handshake's answer goes out: an event raised as soon as
  // the page sees the socket open must reach it.
  self->state_->hub.Add(self);
  // The first page is announced before its handshake is answered, like the listing above.
  BridgeState& state = *self->state_;
  std::call_once(state.first_page, [&state] {
    if (state.options.on_first_page) state.options.on_first_page();
  });
  auto [error] = co_await self->ws_.async_accept(request, wire::kAsTuple);
  if (error) {
    self->state_->hub.Remove(self.get());
    co_return;
  }
  asio::co_spawn(self->ws_.get_executor(), ReadLoop(self), asio::detached);
  co_await self->WriteLoop();
  self->state_->hub.Remove(self.get());
  self->Close();
}

void EventSocket::Offer(const EventPtr& event) {
  if (!queue_.Push(event, Clock::now())) {
    // The page stopped reading: drop it rather than hold events for it.
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->Close(); });
    return;
  }
  Wake();
}

void EventSocket::End() {
  asio::post(ws_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void EventSocket::Wake() {
  if (wake_posted_.exchange(true)) return;
  asio::post(ws_.get_executor(), [self = shared_from_this()] {
    self->wake_posted_ = false;
    self->wake_.cancel();
  });
}

asio::awaitable<void> EventSocket::WriteLoop() {
  std::vector<Message> batch;
  while (!closed_) {
    batch.clear();
    const auto due = queue_.Take(Clock::now(), batch);
    for (const Message& message : batch) {
      auto [error, written] = co_await ws_.async_write(asio::buffer(*message), wire::kAsTuple);
      if (error || closed_) co_return;
    }
    if (!batch.empty()) continue;
    wake_.expires_at(due);
    co_await wake_.async_wait(wire::kAsTuple);
  }
}

asio::awaitable<void> EventSocket::ReadLoop(std::shared_ptr<EventSocket> self) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [error, read] = co_await self->ws_.async_read(buffer, wire::kAsTuple);
    if (error) break;
    buffer.consume(buffer.size());
  }
  self->Close();
}

void EventSocket::Close() {
  if (closed_) return;
  closed_ = true;
  wake_.cancel();
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

}  // namespace orefold::bridge
