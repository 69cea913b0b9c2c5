// Reading the node's answers (the raw JSON of a call's "result") into the
// records of records.h. Keys no field names are ignored, missing keys and
// nulls leave the field at zero, a value of the wrong type fails naming its
// key. Transaction data is kept exactly as the node wrote it. Pure functions,
// safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "chain/block_template.h"
#include "node/records.h"
#include "util/error.h"

namespace orefold::node {

Result<chain::BlockTemplate> ParseBlockTemplate(std::string_view json);
Result<BlockchainInfo> ParseBlockchainInfo(std::string_view json);
Result<MiningInfo> ParseMiningInfo(std::string_view json);
Result<NetworkInfo> ParseNetworkInfo(std::string_view json);
Result<AddressInfo> ParseAddressInfo(std::string_view json);
// A JSON text value; null gives an empty text.
Result<std::string> ParseJSONString(std::string_view json);

}  // namespace orefold::node
