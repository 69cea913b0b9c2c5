// Single HTTP exchanges over libcurl on the calling thread. Perform uses a
// fresh handle (and connection) per call; a HandlePool keeps up to
// `max_idle` handles between calls, each holding its connection open for at
// most `max_connection_age`, so a caller that talks to one service often
// reuses its connection. With https URLs the server certificate is verified
// against the system's trusted roots. Both are safe for concurrent use by
// several threads; the request's sink runs on the calling thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "http/request.h"

namespace orefold::http {

// Runs `request` to its end, its time-out, its body cap or its stop token.
Outcome Perform(const Request& request);

struct PoolOptions {
  std::size_t max_idle = 10;
  std::chrono::seconds max_connection_age{90};
};

class HandlePool {
 public:
  explicit HandlePool(PoolOptions options = {});
  ~HandlePool();
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  // As Perform, on an idle handle when there is one.
  Outcome Perform(const Request& request);
  // Closes the idle connections.
  void CloseIdle();

 private:
  struct Idle;
  const PoolOptions options_;
  std::unique_ptr<Idle> idle_;
};

}  // namespace orefold::http
