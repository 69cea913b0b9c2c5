// The page contract: the TypeScript form of every operation's arguments and
// result, worked out from the C++ types that Bind sees. A record's interface is
// read off the JSON that its own to_json writes for a few sample values
// (PageRecord<T>), so the page's types can never say something the program
// does not send. tools/contract prints it as frontend/src/api/contract.ts.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/error.h"

namespace orefold::bridge {

// What every record the page receives declares, in page_records.h:
//   static constexpr const char* kName;   // the TypeScript interface's name
//   static std::vector<T> Samples();      // the smallest value first, then
//                                         // values that fill every optional key
// A key missing from any sample is optional ("key?:"). A list's element type
// comes from the elements of all samples, so at least one must hold one. A key
// spelled "<name>" stands for any key (the object is a map).
template <class T>
struct PageRecord;

// The record interfaces met while describing operations, by name.
class ContractTypes {
 public:
  // Describes record `name` from the JSON of its samples; returns the name.
  std::string Record(const std::string& name, const std::vector<nlohmann::ordered_json>& samples);

  // Every interface, as TypeScript declarations, sorted by name.
  std::string Declarations() const;

  // The first record that could not be described ("X: empty list at key y"), if any.
  const Status& Problem() const { return problem_; }

 private:
  std::map<std::string, std::string> bodies_;
  Status problem_;
};

// The TypeScript type of the JSON values `values` (one type that fits each of
// them); `indent` is the depth of nested object literals. Fails on a list
// whose samples hold no element.
Result<std::string> TypeOfSamples(const std::vector<const nlohmann::ordered_json*>& values,
                                  int indent);

}  // namespace orefold::bridge
