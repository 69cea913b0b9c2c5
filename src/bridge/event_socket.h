// EventSocket: one page's WebSocket on /api/events. A writer coroutine drains
// the client's EventQueue; a reader coroutine only watches for the close.
// Offer may be called from any thread; everything else runs on the bridge's
// single I/O thread. Kept alive by its coroutines (shared_from_this).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <atomic>
#include <memory>

#include "bridge/bridge_state.h"
#include "bridge/event_hub.h"
#include "bridge/router.h"

namespace orefold::bridge {

class EventSocket final : public EventSink, public std::enable_shared_from_this<EventSocket> {
 public:
  // `lan`: accepted by the local network's listener.
  EventSocket(boost::beast::tcp_stream stream, std::shared_ptr<BridgeState> state, bool lan = false);

  // Completes the upgrade for `request`, then serves until either side closes.
  static boost::asio::awaitable<void> Serve(std::shared_ptr<EventSocket> self, Request request);

  void Offer(const EventPtr& event) override;
  bool FromLAN() const override { return lan_; }
  void End() override;

 private:
  boost::asio::awaitable<void> WriteLoop();
  static boost::asio::awaitable<void> ReadLoop(std::shared_ptr<EventSocket> self);
  void Close();
  void Wake();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::shared_ptr<BridgeState> state_;
  const bool lan_;
  EventQueue queue_;
  boost::asio::steady_timer wake_;  // I/O thread only
  std::atomic<bool> wake_posted_{false};
  bool closed_ = false;  // I/O thread only
};

}  // namespace orefold::bridge
