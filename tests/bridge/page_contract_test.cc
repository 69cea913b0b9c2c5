// The page contract's reading of sample JSON into TypeScript types.
#include "bridge/page_contract.h"

#include <gtest/gtest.h>

#include <cctype>

namespace orefold::bridge {
namespace {

using JSON = nlohmann::ordered_json;

// One parameterized case holds samples of one JSON shape and the TypeScript text expected for
// them. When no type can be read, the expected text is "error: " followed by the message.
struct Case {
  const char* name;
  std::vector<JSON> samples;
  std::string expected;
};

// Collects pointers to the samples, the form TypeOfSamples takes, and turns its result into one
// string, so success and failure are compared the same way.
std::string TypeOf(const std::vector<JSON>& samples) {
  std::vector<const JSON*> values;
  for (const JSON& sample : samples) values.push_back(&sample);
  auto type = TypeOfSamples(values, 0);
  return type ? *type : "error: " + type.error().Message();
}

class TypeOfSamplesTest : public ::testing::TestWithParam<Case> {};

TEST_P(TypeOfSamplesTest, ReadsTheType) { EXPECT_EQ(TypeOf(GetParam().samples), GetParam().expected); }

// Integers and fractions both read as number. A key absent from some sample gets "?". An empty
// list in one sample takes its element type from another sample's list, and only when every
// sample's list is empty is it an error.
INSTANTIATE_TEST_SUITE_P(
    Samples, TypeOfSamplesTest,
    ::testing::Values(
        Case{"scalars", {JSON{{"s", "x"}, {"n", 1.5}, {"i", 2}, {"b", true}}},
             "{\n  s: string;\n  n: number;\n  i: number;\n  b: boolean;\n}"},
        Case{"key missing from one sample is optional",
             {JSON{{"a", 1}}, JSON{{"a", 2}, {"b", "x"}}},
             "{\n  a: number;\n  b?: string;\n}"},
        Case{"nested objects merge their samples",
             {JSON{{"o", {{"x", 1}}}}, JSON{{"o", {{"x", 1}, {"y", 2}}}}},
             "{\n  o: {\n    x: number;\n    y?: number;\n  };\n}"},
        Case{"list element from every sample", {JSON{{"l", JSON::array()}}, JSON{{"l", {"a"}}}},
             "{\n  l: string[];\n}"},
        Case{"mixed values become a union", {JSON{{"v", 1}}, JSON{{"v", "x"}}},
             "{\n  v: number | string;\n}"},
        Case{"a key in angle brackets makes a map", {JSON{{"m", {{"<worker>", 1}}}}},
             "{\n  m: Record<string, number>;\n}"},
        Case{"a list with no element in any sample cannot be described",
             {JSON{{"l", JSON::array()}}}, "error: key l: empty list"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // an underscore. The unsigned char cast keeps isalnum defined for bytes above 127.
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(ContractTypesTest, RecordsAreDeclaredOnceAndTheFirstProblemIsKept) {
  ContractTypes types;
  EXPECT_EQ(types.Record("Point", {JSON{{"x", 1}}}), "Point");
  // A second Record under an existing name still returns the name but leaves the first declaration
  // as it was: Point keeps x and never gains y.
  EXPECT_EQ(types.Record("Point", {JSON{{"y", 1}}}), "Point");
  // A record whose samples cannot be described still gets a declaration, an empty interface.
  types.Record("Broken", {JSON{{"l", JSON::array()}}});
  types.Record("AlsoBroken", {JSON{{"k", JSON::array()}}});
  // Declarations come out sorted by name, each followed by a blank line, not in the order they
  // were recorded.
  EXPECT_EQ(types.Declarations(),
            "export interface AlsoBroken {}\n\nexport interface Broken {}\n\n"
            "export interface Point {\n  x: number;\n}\n\n");
  // Problem holds only the first failure: Broken was recorded before AlsoBroken, so Broken's
  // message is the one kept.
  ASSERT_FALSE(types.Problem());
  EXPECT_EQ(types.Problem().error().Message(), "Broken: key l: empty list");
}

}  // namespace
}  // namespace orefold::bridge
