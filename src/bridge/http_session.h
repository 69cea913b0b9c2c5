// One HTTP connection of the bridge: reads requests one after another, answers
// files and refusals at once, runs operations on the worker pool (the
// connection waits, the I/O thread does not), and hands an /api/events
// upgrade over to an EventSocket. Runs on the bridge's I/O thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>

#include "bridge/bridge_state.h"

namespace orefold::bridge {

// `door`: the access rules of the listener that accepted the connection (null:
// the loopback one).
boost::asio::awaitable<void> ServeHTTP(boost::asio::ip::tcp::socket socket,
                                       std::shared_ptr<BridgeState> state,
                                       boost::asio::thread_pool::executor_type workers,
                                       std::shared_ptr<const Door> door = nullptr);

}  // namespace orefold::bridge
