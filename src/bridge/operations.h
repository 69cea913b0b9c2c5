// Operation: one call the page may make through POST /api/<name>. The
// arguments arrive as the JSON array of the request body; `check` looks at
// them on the bridge's I/O thread (count and types, cheap), `call` runs the
// operation on a worker thread and may block. Both must be safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/error.h"

namespace orefold::bridge {

class ContractTypes;

// An operation's arguments and result as TypeScript types.
struct Signature {
  std::vector<std::string> args;
  std::string result;
};

struct Operation {
  // Fails with the text the page gets back in a 400 answer.
  std::function<Status(const nlohmann::json& args)> check;
  // The operation's result, or its own error text.
  std::function<Result<nlohmann::ordered_json>(const nlohmann::json& args)> call;
  // Its TypeScript signature; the records it names are added to `types`.
  std::function<Signature(ContractTypes& types)> describe{};
};

// Operations by name, as the URL spells them.
using OperationTable = std::map<std::string, Operation, std::less<>>;

}  // namespace orefold::bridge
