// Reading parsed node answers (simdjson DOM elements) into records. Internal
// to the node package; the text-level entry points are in record_parse.h.
// Pure functions, safe from any thread.
#pragma once

#include "chain/block_template.h"
#include "node/json_read.h"
#include "node/records.h"

namespace orefold::node {

Result<chain::BlockTemplate> ReadBlockTemplate(json::Element root);
Result<BlockchainInfo> ReadBlockchainInfo(json::Element root);
Result<MiningInfo> ReadMiningInfo(json::Element root);
Result<NetworkInfo> ReadNetworkInfo(json::Element root);
Result<AddressInfo> ReadAddressInfo(json::Element root);

}  // namespace orefold::node
