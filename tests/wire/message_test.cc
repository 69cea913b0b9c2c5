/*
 * Tests the JSON-RPC message layer. ParseRequest turns one line into an id, a method and params,
 * or into an error value. The param readers pull typed values out of params, and the encoders
 * write responses, notifications and requests as single lines ending in a newline. The id keeps
 * its raw JSON text, so a response repeats it exactly as the request sent it.
 */
#include "wire/message.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/json_reader.h"

namespace orefold::wire {
namespace {

// Builds Params for the reader tests from a JSON array literal.
Params ParamsOf(const char* json_array) {
  return JSON::parse(json_array).get<JSON::array_t>();
}

TEST(ParseRequestTest, ReadsIDMethodAndParams) {
  // The unknown member "x" is ignored and does not make the request fail.
  auto request = ParseRequest(R"({"id":7,"method":"mining.submit","params":["w","1a"],"x":1})");
  ASSERT_TRUE(request.has_value()) << request.error().Message();
  // The id is kept as its raw JSON text, not as a parsed number.
  EXPECT_EQ(request->id.JSONText(), "7");
  EXPECT_EQ(request->method, "mining.submit");
  ASSERT_EQ(request->params.size(), 2u);
  EXPECT_EQ(request->params[1], "1a");
}

TEST(ParseRequestTest, KeepsTheIDExactlyAsSent) {
  const struct {
    const char* line;
    const char* id;
  } cases[] = {
      {R"({"id":"abc","method":"m"})", R"("abc")"},
      {R"({"method":"m"})", "null"},
      {R"({"id":null,"method":"m"})", "null"},
      {R"({"id":1.50,"method":"m"})", "1.50"},
      {R"({"id":1e2,"method":"m"})", "1e2"},
      {R"({"id":18446744073709551615,"method":"m"})", "18446744073709551615"},
      {R"({"id":-3,"method":"m"})", "-3"},
      {R"({"id":2.5,"id":4,"method":"m"})", "4"},
  };
  for (const auto& c : cases) {
    auto request = ParseRequest(c.line);
    ASSERT_TRUE(request.has_value()) << c.line;
    EXPECT_EQ(request->id.JSONText(), c.id) << c.line;
  }
}

TEST(ParseRequestTest, AbsentOrNullParamsAreEmpty) {
  for (const char* line : {R"({"id":1,"method":"m"})", R"({"id":1,"method":"m","params":null})"}) {
    auto request = ParseRequest(line);
    ASSERT_TRUE(request.has_value()) << line;
    EXPECT_TRUE(request->params.empty());
  }
}

TEST(ParseRequestTest, MalformedInputIsAnErrorValue) {
  // 10000 nested arrays go far past the nesting limit without the parser failing in any other way.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  std::string many_keys = R"({"id":1,"method":"m","params":[{)";
  for (std::size_t i = 0; i <= kMaxJSONMembers; ++i) many_keys += fmt::format("\"k{}\":0,", i);
  many_keys.back() = '}';
  many_keys += "]}";
  const struct {
    std::string line;
    std::string prefix;
  } cases[] = {
      {"not json", "invalid JSON-RPC: "},
      {"", "invalid JSON-RPC: "},
      {"[1,2]", "invalid JSON-RPC: expected an object, got array"},
      {"42", "invalid JSON-RPC: expected an object, got number"},
      {R"({"id":1,"method":"m","params":"x"})", "invalid JSON-RPC: params: expected an array"},
      {R"({"id":1,"method":5})", "invalid JSON-RPC: method: expected a string"},
      {R"({"id":1e999,"method":"m"})", "invalid JSON-RPC: "},
      {R"({"id":1,"method":"m","params":[)" + deep + "]}", "invalid JSON-RPC: nesting deeper"},
      {many_keys, "invalid JSON-RPC: object with more than 1024 members"},
      {"{\"id\":1,\"method\":\"m\xff\"}", "invalid JSON-RPC: "},
      {R"({"id":1,"method":"m"} trailing)", "invalid JSON-RPC: "},
      {R"({"id":1,"method":"m","params":[)" + std::string(kMaxJSONBytes, '1') + "]}",
       "invalid JSON-RPC: text of"},
      {R"({"id":1})", "missing method"},
      {R"({"id":1,"method":""})", "missing method"},
      {R"({"id":1,"method":null})", "missing method"},
  };
  for (const auto& c : cases) {
    auto request = ParseRequest(c.line);
    ASSERT_FALSE(request.has_value()) << c.line.substr(0, 60);
    EXPECT_TRUE(request.error().Message().starts_with(c.prefix))
        << c.line.substr(0, 60) << " -> " << request.error().Message();
  }
}

TEST(TrimLineEndingTest, StripsCarriageReturnsAndLineFeeds) {
  EXPECT_EQ(TrimLineEnding("{}\r\n"), "{}");
  EXPECT_EQ(TrimLineEnding("{}\n"), "{}");
  EXPECT_EQ(TrimLineEnding("\r\n"), "");
}

TEST(ParamReadersTest, ReadTypedValues) {
  // Index 1 is null, which ParamString reads as "" and ParamFloat as 0.
  const Params params = ParamsOf(R"(["rig1", null, 1024, 26, -26, 26.9, "1024", true])");
  EXPECT_EQ(ParamString(params, 0).value(), "rig1");
  EXPECT_EQ(ParamString(params, 1).value(), "");
  EXPECT_EQ(ParamFloat(params, 2).value(), 1024);
  EXPECT_EQ(ParamFloat(params, 1).value(), 0);
  EXPECT_EQ(ParamJobID(params, 0).value(), "rig1");
  // ParamJobID writes an integer as lower-case hex: 26 gives "1a" and -26 gives "-1a". 26.9 also
  // gives "1a", so the fraction is dropped.
  EXPECT_EQ(ParamJobID(params, 3).value(), "1a");
  EXPECT_EQ(ParamJobID(params, 4).value(), "-1a");
  EXPECT_EQ(ParamJobID(params, 5).value(), "1a");
}

TEST(ParamReadersTest, ReportErrorsInTheirOwnWords) {
  // Index 6 equals the size, so it is out of range. 9223372036854775808 is one past the largest
  // signed 64-bit value, and along with 1e300 it is not a valid job ID. Null is no job ID either,
  // although ParamString accepts it.
  const Params params = ParamsOf(R"(["a", true, "1024", 1e300, 9223372036854775808, null])");
  const struct {
    Result<std::string> (*read)(const Params&, std::size_t);
    std::size_t index;
    const char* message;
  } string_cases[] = {
      {ParamString, 6, "param index 6 out of range (have 6)"},
      {ParamString, 1, "param 1 not a string: expected a string, got boolean"},
      {ParamJobID, 1, "param 1: not a valid job ID"},
      {ParamJobID, 3, "param 3: not a valid job ID"},
      {ParamJobID, 4, "param 4: not a valid job ID"},
      {ParamJobID, 5, "param 5: not a valid job ID"},
      {ParamJobID, 6, "param index 6 out of range (have 6)"},
  };
  for (const auto& c : string_cases) {
    auto result = c.read(params, c.index);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().Message(), c.message);
  }
  // ParamFloat's range error leaves out the "(have N)" count that the string readers add.
  EXPECT_EQ(ParamFloat(params, 6).error().Message(), "param index 6 out of range");
  EXPECT_EQ(ParamFloat(params, 2).error().Message(),
            "param 2 not a number: expected a number, got string");
}

TEST(EncodeTest, ResponsesKeepIDResultErrorOrder) {
  auto request = ParseRequest(R"({"id":7,"method":"mining.extranonce.subscribe","params":[]})");
  ASSERT_TRUE(request.has_value());
  // A response always writes id, result and error in that order, with null for whichever is
  // absent.
  EXPECT_EQ(EncodeResponse(request->id, true, std::nullopt),
            "{\"id\":7,\"result\":true,\"error\":null}\n");

  // Quotes inside the message are escaped when it is written into the error object.
  const StratumError not_found{21, "job not found: \"1a\" (available: [1b 1c])"};
  EXPECT_EQ(EncodeResponse(RequestID::FromInteger(5), false, not_found),
            "{\"id\":5,\"result\":false,\"error\":{\"code\":21,\"message\":"
            "\"job not found: \\\"1a\\\" (available: [1b 1c])\"}}\n");

  auto string_id = ParseRequest(R"({"id":"abc","method":"x"})");
  ASSERT_TRUE(string_id.has_value());
  EXPECT_EQ(EncodeResponse(string_id->id, nullptr, StratumError{20, "unknown method"}),
            "{\"id\":\"abc\",\"result\":null,\"error\":{\"code\":20,\"message\":"
            "\"unknown method\"}}\n");
}

// Notifications carry a null id. Their numbers go through the shortest-form writer, so 65536.0 is
// written as "65536".
TEST(EncodeTest, NotificationsCarryNullIDAndWireNumbers) {
  EXPECT_EQ(EncodeNotification(method::kSetDifficulty, JSON::array({0.001})),
            "{\"id\":null,\"method\":\"mining.set_difficulty\",\"params\":[0.001]}\n");
  EXPECT_EQ(EncodeNotification(method::kSetDifficulty, JSON::array({65536.0})),
            "{\"id\":null,\"method\":\"mining.set_difficulty\",\"params\":[65536]}\n");
  EXPECT_EQ(EncodeRequest(RequestID::FromInteger(3), method::kSubmit, JSON::array({"w"})),
            "{\"id\":3,\"method\":\"mining.submit\",\"params\":[\"w\"]}\n");
}

}  // namespace
}  // namespace orefold::wire
