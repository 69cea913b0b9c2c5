// Readers of what a pool sends besides jobs: the shape of each line, the
// subscribe result, mining.set_extranonce, mining.set_difficulty and
// client.reconnect. A pool is outside input: every reader checks types and
// ranges and returns an error value (the text the client logs) instead of
// trusting the line. Pure functions: safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "wire/json_writer.h"

namespace orefold::upstream {

// One line from the pool. A line with a method is a notification whatever
// its id; a line without one is a response and needs an integer id.
struct PoolMessage {
  std::optional<std::int64_t> id;  // responses only
  std::string method;              // notifications only
  wire::JSON params;               // notifications
  wire::JSON result;               // responses
  wire::JSON error;                // responses; null on success
};

Result<PoolMessage> ParsePoolMessage(std::string_view line);

// The pool's extranonce for this connection: extranonce1 hex and the
// extranonce2 size, which must be 1..16 bytes.
struct Subscription {
  std::string extranonce1;
  int extranonce2_size = 0;
};

inline constexpr int kMaxExtranonce2Size = 16;

// [subscriptions, extranonce1, extranonce2 size, ...]. Errors: "parse
// subscribe result: ...", "subscribe result too short: %d elements", "parse
// extranonce1: ...", "parse extranonce2_size: ...".
Result<Subscription> ParseSubscribeResult(const wire::JSON& result);
// mining.set_extranonce [extranonce1, extranonce2 size].
Result<Subscription> ParseSetExtranonce(const wire::JSON& params);

// mining.set_difficulty [difficulty]: a finite number above 0.
Result<double> ParseSetDifficulty(const wire::JSON& params);

// mining.set_version_mask [mask]: 8 hex digits, returned lower case.
Result<std::string> ParseSetVersionMask(const wire::JSON& params);

struct ReconnectRequest {
  std::string host;  // empty: the same pool
  int port = 0;      // 0: the same port
  std::chrono::seconds wait{0};
};

// client.reconnect [host, port, wait], each optional (null or missing).
Result<ReconnectRequest> ParseReconnectRequest(const wire::JSON& params);

// The version-rolling answer of mining.configure.
struct VersionRollingGrant {
  bool granted = false;
  std::string mask;  // empty when the pool sent none or not a text
};

// Error: the object check ("expected an object, got array").
Result<VersionRollingGrant> ParseConfigureResult(const wire::JSON& result);

}  // namespace orefold::upstream
