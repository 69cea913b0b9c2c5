// Stratum v1 messages: one JSON object per line. Parses the requests miners
// send, reads typed parameters out of them, and encodes responses (with their
// error object), notifications and requests with a fixed member order and
// number form. Pure values and functions: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "wire/json_writer.h"

namespace orefold::wire {

namespace method {
inline constexpr std::string_view kSubscribe = "mining.subscribe";
inline constexpr std::string_view kAuthorize = "mining.authorize";
inline constexpr std::string_view kConfigure = "mining.configure";
inline constexpr std::string_view kSubmit = "mining.submit";
inline constexpr std::string_view kSuggestDifficulty = "mining.suggest_difficulty";
inline constexpr std::string_view kExtranonceSubscribe = "mining.extranonce.subscribe";
inline constexpr std::string_view kNotify = "mining.notify";
inline constexpr std::string_view kSetDifficulty = "mining.set_difficulty";
inline constexpr std::string_view kSetExtranonce = "mining.set_extranonce";
inline constexpr std::string_view kReconnect = "client.reconnect";
inline constexpr std::string_view kSetVersionMask = "mining.set_version_mask";
}  // namespace method

// The error object of a response: {"code":..,"message":..}.
struct StratumError {
  int code = 0;
  std::string message;

  // "stratum error 21: job not found: ..." (how it reads when logged).
  std::string Text() const;
  bool operator==(const StratumError&) const = default;
};

// A request id as its JSON text, echoed byte for byte in the answer: miners
// match answers by id, and some send it as a string or as a real number.
class RequestID {
 public:
  RequestID() = default;  // JSON null
  // Precondition: `json_text` is one valid compact JSON value.
  static RequestID FromJSONText(std::string json_text);
  static RequestID FromInteger(std::int64_t id);

  const std::string& JSONText() const { return text_; }
  bool IsNull() const { return text_ == "null"; }
  bool operator==(const RequestID&) const = default;

 private:
  std::string text_ = "null";
};

// Positional parameters, each kept as parsed JSON until a reader takes it.
using Params = JSON::array_t;

struct Request {
  RequestID id;
  std::string method;  // compared byte for byte
  Params params;       // an absent or null "params" is empty
};

// Strips trailing carriage returns and line feeds. A line that is empty
// afterwards is ignored without reply.
std::string_view TrimLineEnding(std::string_view line);

// Errors: "invalid JSON-RPC: <decoder text>" (also for "params" that is not an
// array or "method" that is not a string), "missing method".
Result<Request> ParseRequest(std::string_view line);

// A JSON string (null gives ""). Errors: "param index %d out of range (have
// %d)", "param %d not a string: %w".
Result<std::string> ParamString(const Params& params, std::size_t index);
// A JSON number (null gives 0). Errors: "param index %d out of range",
// "param %d not a number: %w".
Result<double> ParamFloat(const Params& params, std::size_t index);
// A submit's job id: a string as it is, a number truncated toward zero and
// written as lower-case hex (26 -> "1a", -26 -> "-1a"). Errors: "param %d: not
// a valid job ID", "param index %d out of range (have %d)".
Result<std::string> ParamJobID(const Params& params, std::size_t index);

// {"id":..,"result":..,"error":..}\n; the result is null when `result` is.
std::string EncodeResponse(const RequestID& id, const JSON& result,
                           const std::optional<StratumError>& error);
// {"id":null,"method":..,"params":..}\n; `params` should be an array.
std::string EncodeNotification(std::string_view method, const JSON& params);
// {"id":..,"method":..,"params":..}\n, as a client sends it to a pool.
std::string EncodeRequest(const RequestID& id, std::string_view method, const JSON& params);

}  // namespace orefold::wire
