// The Asio pieces of the line transport, in one place, for the network code of
// the server and of the pool client. Include it only from that network code
// (never from a header the rest of the program sees), so that Asio stays out
// of the rest of the program. Aliases and constants only: safe from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orefold::wire {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// Completion token for socket and timer operations inside coroutines:
// outcomes come back as (error_code, ...) values instead of exceptions.
inline constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

}  // namespace orefold::wire
