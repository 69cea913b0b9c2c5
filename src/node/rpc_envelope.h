// The JSON-RPC 1.0 envelope: request text and response reading. Internal to
// the node package. Pure functions, safe from any thread; an RPCResponse is
// owned by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "node/json_read.h"
#include "util/error.h"

namespace orefold::node {

// The node's "error" object.
struct RPCError {
  std::int64_t code = 0;
  std::string message;
  // "RPC error <code>: <message>".
  Error ToError() const;
};

// A parsed answer. `result` points into the parser this object owns, so it is
// valid as long as the response lives; it is empty when the key is absent.
struct RPCResponse {
  std::unique_ptr<simdjson::dom::parser> parser;
  std::optional<json::Element> result;
  std::optional<RPCError> error;

  // The result as compact JSON text ("null" when absent).
  std::string ResultText() const;
};

// {"jsonrpc":"1.0","id":<id>,"method":<method>,"params":<params_json>}, compact,
// keys in that order. `params_json` must be a JSON array text. Fails when the
// method is not valid UTF-8.
Result<std::string> BuildRequest(std::uint64_t id, std::string_view method,
                                 std::string_view params_json);

// Reads "result" and "error" from a response body; other keys are ignored.
Result<RPCResponse> ParseResponse(std::string_view body);

// A JSON array text holding the given texts, e.g. ["00ab"]. Fails on invalid UTF-8.
Result<std::string> JSONTextArray(std::span<const std::string> texts);
Result<std::string> JSONTextArray(std::string_view text);

}  // namespace orefold::node
