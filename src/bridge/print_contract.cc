// orefold-contract: writes the page's TypeScript contract (every operation's
// arguments and result, and the records they name) to the file given, for the
// page's build to type-check against. Exits 1 when a record cannot be described.
#include <fstream>
#include <iostream>
#include <memory>

#include "appcore/app.h"
#include "bridge/app_operations.h"
#include "bridge/page_contract.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"

namespace {

using orefold::bridge::ContractTypes;
using orefold::bridge::OperationTable;

std::string OperationsInterface(const OperationTable& operations, ContractTypes& types) {
  std::string text = "// Operation name: [argument types, result type].\nexport interface Operations {\n";
  for (const auto& [name, operation] : operations) {
    const orefold::bridge::Signature signature = operation.describe(types);
    std::string args;
    for (const std::string& arg : signature.args) args += (args.empty() ? "" : ", ") + arg;
    text += "  " + name + ": [[" + args + "], " + signature.result + "];\n";
  }
  return text + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orefold-contract OUTPUT.ts\n";
    return 2;
  }
  orefold::appcore::App app(std::make_shared<orefold::miner::Registry>(),
                            std::make_shared<orefold::miner::StatsAggregator>());
  ContractTypes types;
  const std::string operations = OperationsInterface(orefold::bridge::AppOperations(app), types);
  if (!types.Problem()) {
    std::cerr << "orefold-contract: " << types.Problem().error().Message() << "\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::trunc);
  out << "// The page's contract with the program, generated at build time from the\n"
         "// program's operations and records by orefold-contract. Do not edit.\n\n"
      << types.Declarations() << operations;
  out.close();
  if (!out) {
    std::cerr << "orefold-contract: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
