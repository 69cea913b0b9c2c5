/*
 * Turns pool lines and message params into typed values, checking each type and range before use.
 * ParsePoolMessage sorts a line into a notification (non-empty method, params kept as sent) or a
 * response (integer id, result, error), and callers pass params or result on to the matching Parse
 * function. Missing members and slots past an array's end all read as one shared null, so the
 * readers treat absent and null alike. Failures return Error values whose text names the field,
 * often wrapped with a context such as "parse extranonce1".
 */
#include "upstream/pool_messages.h"

#include <fmt/format.h>

#include <cmath>

#include "util/hex.h"
#include "wire/json_reader.h"

namespace orefold::upstream {
namespace {

using wire::JSON;

// Upper bound for ReadPort; 65536 and above fail the reconnect request.
constexpr std::int64_t kMaxPort = 65535;

// Gives text like "expected an integer, got string"; callers prefix or wrap it with the field
// name.
Error TypeError(std::string_view expected, const JSON& value) {
  return Error(fmt::format("expected {}, got {}", expected, value.type_name()));
}

// A function-local static, so the reference stays valid for the whole program and Member and At
// can return it for absent values.
const JSON& NullJSON() {
  static const JSON kNull;
  return kNull;
}

// A missing key yields the shared null instead of inserting one, so the const object is never
// changed.
const JSON& Member(const JSON& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? NullJSON() : *it;
}

// An index at or past size() yields the shared null, so short arrays read as if padded with
// trailing nulls.
const JSON& At(const JSON& array, std::size_t index) {
  return index < array.size() ? array[index] : NullJSON();
}

// Null means no wait. Non-numbers and negatives fail, and the !(x >= 0) form also rejects NaN.
// Values are capped at 86400 and then truncated: 2.9 gives 2 s and 1e9 gives 86400 s.
std::optional<std::chrono::seconds> ReadWait(const JSON& value) {
  if (value.is_null()) return std::chrono::seconds(0);
  if (!value.is_number() || !(value.get<double>() >= 0)) return std::nullopt;
  // A day is far beyond any sensible wait; the client clamps it to its own cap.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(value.get<double>(), 86400.0)));
}

// Only checks that the text decodes as hex; the decoded bytes are dropped and the string is
// returned as sent, in its own letter case.
Result<std::string> ReadExtranonce1(const JSON& value) {
  if (!value.is_string()) return Fail("parse extranonce1", TypeError("a string", value));
  auto bytes = util::HexDecode(value.get_ref<const std::string&>());
  if (!bytes) return Fail("parse extranonce1", bytes.error());
  return value.get<std::string>();
}

// Only JSON integers pass; a float such as 4.0 fails here.
Result<int> ReadExtranonce2Size(const JSON& value) {
  if (!value.is_number_integer()) {
    return Fail("parse extranonce2_size", TypeError("an integer", value));
  }
  // Unsigned values are clamped to INT64_MAX first, so 2^64-1 fails the range check instead of
  // wrapping to a negative number.
  const std::int64_t size = value.is_number_unsigned()
                                ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                      value.get<std::uint64_t>(), INT64_MAX))
                                : value.get<std::int64_t>();
  // Example: 0 gives "0 out of range 1..16"; 8 passes.
  if (size < 1 || size > kMaxExtranonce2Size) {
    return Fail("parse extranonce2_size",
                Error(fmt::format("{} out of range 1..{}", size, kMaxExtranonce2Size)));
  }
  return static_cast<int>(size);
}

// extranonce1 is checked first, so when both are bad only its error is reported.
Result<Subscription> ReadExtranonce(const JSON& en1, const JSON& en2_size) {
  auto extranonce1 = ReadExtranonce1(en1);
  if (!extranonce1) return std::unexpected(extranonce1.error());
  auto size = ReadExtranonce2Size(en2_size);
  if (!size) return std::unexpected(size.error());
  return Subscription{std::move(*extranonce1), *size};
}

// Null and the empty string both mean the same port (0). Integers and strings of up to five
// decimal digits are read; anything else leaves port at -1 and fails. "08333" gives 8333, "70000"
// fails the bound, "+80" fails.
std::optional<int> ReadPort(const JSON& value) {
  if (value.is_null()) return 0;
  std::int64_t port = -1;
  if (value.is_number_integer()) port = value.get<std::int64_t>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return 0;
    // Five digits are at most 99999, so the length and digit checks keep stoll from throwing.
    if (text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos) {
      port = std::stoll(text);
    }
  }
  if (port < 0 || port > kMaxPort) return std::nullopt;
  return static_cast<int>(port);
}

}  // namespace

Result<PoolMessage> ParsePoolMessage(std::string_view line) {
  auto root = wire::ParseJSONBounded(line);
  if (!root) return std::unexpected(root.error());
  if (!root->is_object()) return Fail(TypeError("an object", *root).Message());
  PoolMessage message;
  const JSON& method = Member(*root, "method");
  if (!method.is_null() && !method.is_string())
    return Fail("method: " + TypeError("a string", method).Message());
  if (method.is_string()) message.method = method.get<std::string>();
  // A non-empty method wins even when the line also has an id; an empty method string falls
  // through to the response path and needs an integer id.
  if (!message.method.empty()) {
    message.params = Member(*root, "params");
    return message;
  }
  const JSON& id = Member(*root, "id");
  if (!id.is_number_integer()) return Fail("id: " + TypeError("an integer", id).Message());
  // Ids above INT64_MAX are refused so the int64 read below cannot wrap.
  if (id.is_number_unsigned() && id.get<std::uint64_t>() > INT64_MAX)
    return Fail("id out of range");
  message.id = id.get<std::int64_t>();
  // Both default to null when absent; the reader decides between error and result by whether error
  // is null.
  message.result = Member(*root, "result");
  message.error = Member(*root, "error");
  return message;
}

// Index 0 is not checked and elements past index 2 are ignored.
Result<Subscription> ParseSubscribeResult(const JSON& result) {
  if (!result.is_array()) return Fail("parse subscribe result", TypeError("an array", result));
  if (result.size() < 3)
    return Fail(fmt::format("subscribe result too short: {} elements", result.size()));
  return ReadExtranonce(result[1], result[2]);
}

Result<Subscription> ParseSetExtranonce(const JSON& params) {
  if (!params.is_array() || params.size() < 2) {
    return Fail("invalid mining.set_extranonce params: " + wire::ToJSONText(params));
  }
  return ReadExtranonce(params[0], params[1]);
}

Result<double> ParseSetDifficulty(const JSON& params) {
  if (!params.is_array() || params.empty()) {
    return Fail("[DIFF-RECV] failed to parse mining.set_difficulty: " + wire::ToJSONText(params));
  }
  const JSON& value = params[0];
  if (!value.is_number()) {
    return Fail("[DIFF-RECV] failed to parse difficulty value: " + wire::ToJSONText(value));
  }
  const double difficulty = value.get<double>();
  // Rejects NaN, infinities, zero and negatives; 0.5 passes.
  if (!std::isfinite(difficulty) || difficulty <= 0) {
    return Fail("[DIFF-RECV] ignoring difficulty " + wire::ToJSONText(value) +
                " (must be above 0)");
  }
  return difficulty;
}

Result<std::string> ParseSetVersionMask(const JSON& params) {
  // HexUint32 runs twice, here to check and again below to read. "1FFFE000" passes; seven or nine
  // digits fail.
  const bool readable = params.is_array() && !params.empty() && params[0].is_string() &&
                        util::HexUint32(params[0].get_ref<const std::string&>());
  if (!readable) {
    return Fail("failed to parse mining.set_version_mask: " + wire::ToJSONText(params));
  }
  // Rewrites the mask as eight lower-case digits: "1FFFE000" becomes "1fffe000".
  return fmt::format("{:08x}", *util::HexUint32(params[0].get_ref<const std::string&>()));
}

Result<ReconnectRequest> ParseReconnectRequest(const JSON& params) {
  const auto bad = [&] {
    return Fail("invalid client.reconnect params: " + wire::ToJSONText(params));
  };
  // Null params are allowed and give an empty host, port 0 and wait 0.
  if (!params.is_null() && !params.is_array()) return bad();
  const JSON& host = At(params, 0);
  const auto port = ReadPort(At(params, 1));
  const auto wait = ReadWait(At(params, 2));
  // All three fields are read first, and any one bad field fails the whole request with the full
  // params in the text.
  if ((!host.is_null() && !host.is_string()) || !port || !wait) return bad();
  return ReconnectRequest{host.is_string() ? host.get<std::string>() : "", *port, *wait};
}

Result<VersionRollingGrant> ParseConfigureResult(const JSON& result) {
  if (!result.is_object()) return Fail(TypeError("an object", result).Message());
  VersionRollingGrant grant;
  const JSON& granted = Member(result, "version-rolling");
  // Only a JSON true grants; a string "true" or the number 1 does not.
  grant.granted = granted.is_boolean() && granted.get<bool>();
  const JSON& mask = Member(result, "version-rolling.mask");
  // The mask is kept only when granted and a string; its hex is not checked here.
  if (grant.granted && mask.is_string()) grant.mask = mask.get<std::string>();
  return grant;
}

}  // namespace orefold::upstream
