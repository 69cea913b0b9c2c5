/*
 * Turns one JSON-RPC line into a Request and builds response, request and notification lines.
 * ParseRequest parses with ParseJSONBounded, asking it to keep the id's number text, checks the
 * shape, and then takes out id, method and params; the Param helpers read typed parameters by
 * index afterwards. The encoders write the members in a fixed order by hand, append values through
 * the JSON writer, and end with Finish, which adds the line feed every line needs.
 */
#include "wire/message.h"

#include <fmt/format.h>

#include <cmath>

#include "wire/json_reader.h"

namespace orefold::wire {

std::string StratumError::Text() const {
  return fmt::format("stratum error {}: {}", code, message);
}

namespace {

std::string TypeName(const JSON& value) {
  return value.type_name();
}

// Checks the request shape; returns the decoder text of the first mismatch.
std::optional<std::string> ShapeError(const JSON& root) {
  if (!root.is_object()) return "expected an object, got " + TypeName(root);
  const auto method = root.find("method");
  // method and params may be absent or null; only other types are rejected here.
  if (method != root.end() && !method->is_string() && !method->is_null()) {
    return "method: expected a string, got " + TypeName(*method);
  }
  const auto params = root.find("params");
  if (params != root.end() && !params->is_array() && !params->is_null()) {
    return "params: expected an array, got " + TypeName(*params);
  }
  return std::nullopt;
}

RequestID IDOf(const JSON& root, const RawMember& raw) {
  const auto id = root.find("id");
  // A missing id yields a default-constructed RequestID, while an explicit null goes on and is
  // kept as the text "null".
  if (id == root.end()) return RequestID();
  // The kept text is non-empty only for a real-number id, so 1.50 is echoed as written; other ids
  // are written out again in wire form.
  if (!raw.text.empty()) return RequestID::FromJSONText(raw.text);
  return RequestID::FromJSONText(ToJSONText(*id));
}

std::string HexOfInteger(std::int64_t value) {
  if (value < 0) {
    // Negate as unsigned so that the lowest int64 does not overflow.
    return fmt::format("-{:x}", 0 - static_cast<std::uint64_t>(value));
  }
  return fmt::format("{:x}", value);
}

// Truncates toward zero; fails for numbers no int64 holds.
std::optional<std::int64_t> TruncateToInt64(const JSON& number) {
  // nlohmann's is_number_integer is also true for unsigned values, hence the extra test.
  if (number.is_number_integer() && !number.is_number_unsigned()) return number.get<std::int64_t>();
  if (number.is_number_unsigned()) {
    const auto value = number.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  // Only floats remain here; trunc turns 2.9 into 2 and -3.9 into -3.
  const double truncated = std::trunc(number.get<double>());
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(truncated);
}

std::string Finish(std::string out) {
  out += '\n';
  return out;
}

}  // namespace

RequestID RequestID::FromJSONText(std::string json_text) {
  RequestID id;
  id.text_ = std::move(json_text);
  return id;
}

RequestID RequestID::FromInteger(std::int64_t id) {
  return FromJSONText(std::to_string(id));
}

std::string_view TrimLineEnding(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

Result<Request> ParseRequest(std::string_view line) {
  RawMember raw{"id", {}};
  Result<JSON> root = ParseJSONBounded(line, &raw);
  if (!root) return Fail("invalid JSON-RPC", root.error());
  if (auto shape = ShapeError(*root)) return Fail("invalid JSON-RPC", Error(*shape));

  Request request;
  request.id = IDOf(*root, raw);
  if (const auto method = root->find("method"); method != root->end() && method->is_string()) {
    request.method = method->get<std::string>();
  }
  // A null, non-string or empty method all end here.
  if (request.method.empty()) return Fail("missing method");
  if (const auto params = root->find("params"); params != root->end() && params->is_array()) {
    // The array is moved out of the parsed root, which is discarded when this function returns.
    request.params = std::move(params->get_ref<JSON::array_t&>());
  }
  return request;
}

Result<std::string> ParamString(const Params& params, std::size_t index) {
  if (index >= params.size()) {
    return Fail(fmt::format("param index {} out of range (have {})", index, params.size()));
  }
  const JSON& value = params[index];
  // A null parameter counts as an empty string, just as ParamFloat reads null as 0.0.
  if (value.is_null()) return std::string();
  if (!value.is_string()) {
    return Fail(fmt::format("param {} not a string", index),
                Error("expected a string, got " + TypeName(value)));
  }
  return value.get<std::string>();
}

Result<double> ParamFloat(const Params& params, std::size_t index) {
  if (index >= params.size()) return Fail(fmt::format("param index {} out of range", index));
  const JSON& value = params[index];
  if (value.is_null()) return 0.0;
  if (!value.is_number()) {
    return Fail(fmt::format("param {} not a number", index),
                Error("expected a number, got " + TypeName(value)));
  }
  return value.get<double>();
}

Result<std::string> ParamJobID(const Params& params, std::size_t index) {
  if (index >= params.size()) {
    return Fail(fmt::format("param index {} out of range (have {})", index, params.size()));
  }
  const JSON& value = params[index];
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) {
    // Job ids are hex counters; a miner that sends one as a number means its hex form.
    if (const auto integer = TruncateToInt64(value)) return HexOfInteger(*integer);
  }
  return Fail(fmt::format("param {}: not a valid job ID", index));
}

std::string EncodeResponse(const RequestID& id, const JSON& result,
                           const std::optional<StratumError>& error) {
  // JSONText is inserted unescaped because it already holds JSON text.
  std::string out = "{\"id\":" + id.JSONText() + ",\"result\":";
  AppendJSON(result, out);
  out += ",\"error\":";
  if (error) {
    // The message goes through the string escaper, so bytes that are not UTF-8 cannot break the
    // line.
    out += "{\"code\":" + std::to_string(error->code) + ",\"message\":";
    AppendJSONString(error->message, out);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
  return Finish(std::move(out));
}

std::string EncodeNotification(std::string_view method, const JSON& params) {
  // A notification is a request whose id is default-constructed.
  return EncodeRequest(RequestID(), method, params);
}

std::string EncodeRequest(const RequestID& id, std::string_view method, const JSON& params) {
  std::string out = "{\"id\":" + id.JSONText() + ",\"method\":";
  AppendJSONString(method, out);
  out += ",\"params\":";
  AppendJSON(params, out);
  out += '}';
  return Finish(std::move(out));
}

}  // namespace orefold::wire
