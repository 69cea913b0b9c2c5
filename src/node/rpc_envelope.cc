/*
 * Builds JSON-RPC 1.0 request texts and reads response bodies. Every text placed into a request is
 * quoted through nlohmann::json, so escaping follows JSON rules. Responses are parsed with a
 * simdjson DOM parser that RPCResponse keeps alive, because the stored result element points into
 * that parser's memory.
 */
#include "node/rpc_envelope.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace orefold::node {

namespace {

// JSON text of a string; nlohmann throws on invalid UTF-8.
Result<std::string> QuoteJSON(std::string_view text) {
  try {
    return nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
}

Status ReadErrorObject(json::Element v, std::optional<RPCError>& out) {
  if (v.is_null()) return {};
  // A non-null "error" always yields an RPCError. An error object without code or message
  // therefore still gives code 0 and an empty message.
  out.emplace();
  return json::ForEachField(v, [&](std::string_view key, json::Element field) -> Status {
    if (key == "code") return json::Read(key, field, json::ReadInt, out->code);
    if (key == "message") return json::Read(key, field, json::ReadString, out->message);
    return {};
  });
}

}  // namespace

Error RPCError::ToError() const {
  return Error(fmt::format("RPC error {}: {}", code, message));
}

std::string RPCResponse::ResultText() const {
  // minify writes the element back compactly, so {"a": 1} gives {"a":1}.
  return result ? simdjson::minify(*result) : std::string("null");
}

Result<std::string> BuildRequest(std::uint64_t id, std::string_view method,
                                 std::string_view params_json) {
  auto quoted = QuoteJSON(method);
  if (!quoted) return std::unexpected(quoted.error());
  return fmt::format(R"({{"jsonrpc":"1.0","id":{},"method":{},"params":{}}})", id, *quoted,
                     params_json);
}

Result<RPCResponse> ParseResponse(std::string_view body) {
  RPCResponse response;
  // The parser lives on the heap, so moving the response does not move the buffer that `result`
  // points into.
  response.parser = std::make_unique<simdjson::dom::parser>();
  json::Element root;
  if (auto err = response.parser->parse(body.data(), body.size(), true).get(root)) {
    return Fail(simdjson::error_message(err));
  }
  simdjson::dom::object object;
  if (auto err = root.get_object().get(object)) return Fail(simdjson::error_message(err));
  json::Element value;
  // get returns an error code, so `!` means the key was found. An absent key leaves the optional
  // empty, while a "result" of JSON null is stored as a null element.
  if (!object["error"].get(value)) {
    Status status = ReadErrorObject(value, response.error);
    if (!status) return std::unexpected(status.error());
  }
  if (!object["result"].get(value)) response.result = value;
  return response;
}

Result<std::string> JSONTextArray(std::span<const std::string> texts) {
  std::string out = "[";
  for (const std::string& text : texts) {
    auto quoted = QuoteJSON(text);
    if (!quoted) return std::unexpected(quoted.error());
    // A comma goes before every item except the first, which is the case while out holds only "[".
    // For example, {"a","b"} gives ["a","b"].
    if (out.size() > 1) out += ',';
    out += *quoted;
  }
  return out + "]";
}

Result<std::string> JSONTextArray(std::string_view text) {
  auto quoted = QuoteJSON(text);
  if (!quoted) return std::unexpected(quoted.error());
  return "[" + *quoted + "]";
}

}  // namespace orefold::node
