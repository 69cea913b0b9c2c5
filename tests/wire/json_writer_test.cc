/*
 * Checks the JSON writer's output text. Numbers are written in their shortest round-trip form,
 * objects keep their insertion order with no whitespace, and strings are escaped, with invalid
 * UTF-8 replaced by U+FFFD.
 */
#include "wire/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orefold::wire {
namespace {

TEST(JSONNumberTest, WritesShortestRoundTripForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1024, "1024"},
      {65536, "65536"},
      {0.001, "0.001"},
      {0.1, "0.1"},
      {437.5, "437.5"},
      {1.0 / 3, "0.3333333333333333"},
      {0, "0"},
      {-2.5, "-2.5"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.2345e300, "1.2345e+300"},
      {-3e-7, "-3e-7"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "null"},
  };
  // Plain notation covers 1e-6 up to 1e20, and exponent form is used outside that range (1e-7
  // gives "1e-7", 1e21 gives "1e+21"). NaN, which has no JSON number, is written as null.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatJSONNumber(c.value), c.text) << c.text;
  }
}

TEST(JSONWriterTest, KeepsInsertionOrderAndWritesCompactly) {
  JSON value = JSON::object();
  value["z"] = 1;
  // The double 2.0 is written as "2", with no ".0".
  value["a"] = JSON::array({true, nullptr, 2.0, "x"});
  value["m"] = JSON::object();
  EXPECT_EQ(ToJSONText(value), R"({"z":1,"a":[true,null,2,"x"],"m":{}})");
}

TEST(JSONWriterTest, EscapesStringsAndReplacesInvalidUtf8) {
  const struct {
    std::string input;
    const char* text;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\x01", R"("\n\t\u0001")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", R"("\ufffd")"},
      {"\xc3", R"("\ufffd")"},                      // truncated sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate
  };
  for (const auto& c : cases) {
    std::string out;
    // AppendJSONString adds the quoted text to `out`. In the surrogate case each of the three
    // bytes becomes its own U+FFFD.
    AppendJSONString(c.input, out);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
}  // namespace orefold::wire
