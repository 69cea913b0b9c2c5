// The Stratum line codec: each input line goes through the request parser and
// the typed parameter readers; a request that parses must survive being
// encoded and parsed again unchanged (id, method and parameters).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "wire/json_reader.h"
#include "wire/message.h"

namespace {

using namespace orefold::wire;

void ReadEveryParam(const Params& params) {
  // One past the end too: the readers must refuse it, not read it.
  for (std::size_t i = 0; i <= params.size(); ++i) {
    const auto text = ParamString(params, i);
    const auto number = ParamFloat(params, i);
    const auto job_id = ParamJobID(params, i);
    if (i == params.size()) FUZZ_CHECK(!text && !number && !job_id);
  }
}

// A scalar id is echoed as the text it came as. An array or object (not a
// JSON-RPC id, but taken) is echoed in the wire number form, where a nested
// -0.0 is written "-0" and read back as the integer 0: the same value, other text.
bool SameID(const RequestID& again, const RequestID& first) {
  const auto value = ParseJSONBounded(first.JSONText());
  FUZZ_CHECK(value.has_value());
  if (!value->is_structured()) return again == first;
  const auto value_again = ParseJSONBounded(again.JSONText());
  return value_again.has_value() && *value_again == *value;
}

void CheckRoundTrip(const Request& request) {
  const std::string line = EncodeRequest(request.id, request.method, request.params);
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  const auto again = ParseRequest(TrimLineEnding(line));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->method == request.method);
  FUZZ_CHECK(SameID(again->id, request.id));
  FUZZ_CHECK(JSON(again->params) == JSON(request.params));
}

void CheckResponse(const Request& request) {
  const std::string answer =
      EncodeResponse(request.id, JSON(request.params), StratumError{20, request.method});
  FUZZ_CHECK(ParseJSONBounded(TrimLineEnding(answer)).has_value());
}

void OneLine(std::string_view line) {
  line = TrimLineEnding(line);
  if (line.empty()) return;
  const auto request = ParseRequest(line);
  if (!request) return;
  FUZZ_CHECK(!request->method.empty());
  ReadEveryParam(request->params);
  CheckRoundTrip(*request);
  CheckResponse(*request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orefold::fuzz::ForEachLine(data, size, [](std::string_view line) { OneLine(line); });
  return 0;
}
