// HTTP POST over libcurl with a keep-alive pool, for the node client. Up to
// 10 idle handles are kept, each holding its connection open for at most 90 s.
// With https URLs the server certificate is verified against the system's
// trusted roots. Safe for concurrent use by several threads. Internal to the
// node package.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "util/error.h"

namespace orefold::node {

struct HttpPostRequest {
  std::string url;
  std::string body;
  std::vector<std::string> headers;          // "Name: value"; may carry secrets, never logged
  std::chrono::milliseconds timeout{30000};  // whole exchange, connect included
};

struct HttpPostFailure {
  // kTransport: nothing (or no status line) came back: refused, time-out, TLS.
  // kRead: the status line arrived but the body could not be read whole.
  // kCancelled: the stop token was signalled.
  enum class Kind { kTransport, kRead, kCancelled };
  Kind kind;
  Error error;
};

struct HttpPostResponse {
  long status = 0;
  std::string body;
};

class HttpPool {
 public:
  HttpPool();
  ~HttpPool();
  HttpPool(const HttpPool&) = delete;
  HttpPool& operator=(const HttpPool&) = delete;

  std::expected<HttpPostResponse, HttpPostFailure> Post(const HttpPostRequest& request,
                                                        std::stop_token stop);
  // Closes the idle connections.
  void CloseIdle();

 private:
  struct Idle;
  std::unique_ptr<Idle> idle_;
};

}  // namespace orefold::node
