// The small node answers: chain, mining, network and address figures.
#include "node/record_parse.h"
#include "node/record_read.h"

namespace orefold::node {

namespace {

using json::Read;
using json::Element;

// Matches each key against the field names of "getblockchaininfo" and hands the value to a typed
// reader. ReadRecord calls this once per object field, so a repeated key is read again and the
// later value wins. A key no branch names returns success and is skipped.
Status ReadBlockchainField(std::string_view key, Element v, BlockchainInfo& r) {
  if (key == "chain") return Read(key, v, json::ReadString, r.chain);
  if (key == "blocks") return Read(key, v, json::ReadInt, r.blocks);
  if (key == "headers") return Read(key, v, json::ReadInt, r.headers);
  if (key == "bestblockhash") return Read(key, v, json::ReadString, r.best_block_hash);
  if (key == "difficulty") return Read(key, v, json::ReadDouble, r.difficulty);
  if (key == "verificationprogress") return Read(key, v, json::ReadDouble, r.verification_progress);
  if (key == "pruned") return Read(key, v, json::ReadBool, r.pruned);
  if (key == "initialblockdownload") return Read(key, v, json::ReadBool, r.initial_block_download);
  return {};
}

// Same dispatch for "getmininginfo". The two per-algorithm maps go through ReadDoubleMap, so each
// of their values must be a number or null, and a map key seen twice keeps its last value.
Status ReadMiningField(std::string_view key, Element v, MiningInfo& r) {
  if (key == "blocks") return Read(key, v, json::ReadInt, r.blocks);
  if (key == "difficulty") return Read(key, v, json::ReadDouble, r.difficulty);
  if (key == "networkhashps") return Read(key, v, json::ReadDouble, r.network_hash_ps);
  if (key == "pooledtx") return Read(key, v, json::ReadInt, r.pooled_tx);
  if (key == "chain") return Read(key, v, json::ReadString, r.chain);
  if (key == "pow_algo") return Read(key, v, json::ReadString, r.pow_algo);
  if (key == "difficulties") return Read(key, v, json::ReadDoubleMap, r.difficulties);
  if (key == "networkhashesps") return Read(key, v, json::ReadDoubleMap, r.network_hashes_ps);
  return {};
}

// Some nodes write "version" as text ("v1.0.2"); it then stays 0 and
// "subversion" still names the node. Any other non-number is an error.
Status ReadNodeVersion(std::string_view key, Element v, std::int64_t& out) {
  // A text version is accepted and left unread, so r.version keeps its zero. A bool or object
  // still reaches ReadInt and fails as "version: <reason>".
  if (v.is_string()) return {};
  return Read(key, v, json::ReadInt, out);
}

Status ReadNetworkField(std::string_view key, Element v, NetworkInfo& r) {
  // Routed through ReadNodeVersion rather than Read, so a text version does not fail the whole
  // record.
  if (key == "version") return ReadNodeVersion(key, v, r.version);
  if (key == "subversion") return Read(key, v, json::ReadString, r.sub_version);
  if (key == "protocolversion") return Read(key, v, json::ReadInt, r.protocol_version);
  if (key == "connections") return Read(key, v, json::ReadInt, r.connections);
  return {};
}

Status ReadAddressField(std::string_view key, Element v, AddressInfo& r) {
  // Keys the answer leaves out keep these fields false or empty, so an answer holding only
  // "isvalid" still reads cleanly.
  if (key == "isvalid") return Read(key, v, json::ReadBool, r.is_valid);
  if (key == "address") return Read(key, v, json::ReadString, r.address);
  if (key == "isscript") return Read(key, v, json::ReadBool, r.is_script);
  if (key == "iswitness") return Read(key, v, json::ReadBool, r.is_witness);
  return {};
}

}  // namespace

// Each Read* function takes an element that is already parsed, while each Parse* function parses
// the text first; that element lives only inside ParseAndRead. A null root gives a record of all
// zeros, and a non-object root fails as "object: <reason>".
Result<BlockchainInfo> ReadBlockchainInfo(Element root) {
  return json::ReadRecord<BlockchainInfo>(root, ReadBlockchainField);
}

Result<BlockchainInfo> ParseBlockchainInfo(std::string_view text) { return json::ParseAndRead(text, ReadBlockchainInfo); }

Result<MiningInfo> ReadMiningInfo(Element root) {
  return json::ReadRecord<MiningInfo>(root, ReadMiningField);
}

Result<MiningInfo> ParseMiningInfo(std::string_view text) { return json::ParseAndRead(text, ReadMiningInfo); }

Result<NetworkInfo> ReadNetworkInfo(Element root) {
  return json::ReadRecord<NetworkInfo>(root, ReadNetworkField);
}

Result<NetworkInfo> ParseNetworkInfo(std::string_view text) { return json::ParseAndRead(text, ReadNetworkInfo); }

Result<AddressInfo> ReadAddressInfo(Element root) {
  return json::ReadRecord<AddressInfo>(root, ReadAddressField);
}

Result<AddressInfo> ParseAddressInfo(std::string_view text) { return json::ParseAndRead(text, ReadAddressInfo); }

// Reads the whole text as one JSON string: "\"00ab\"" gives 00ab and null gives an empty text. Any
// other type fails with the simdjson message and no key name.
Result<std::string> ParseJSONString(std::string_view text) {
  return json::ParseAndRead(text, json::ReadTextResult);
}

}  // namespace orefold::node
