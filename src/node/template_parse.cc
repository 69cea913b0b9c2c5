// Block template parsing: the hot path of a new block (a mainnet template is
// 1-2 MB with thousands of transactions), hence simdjson's on-demand reader.
#include <fmt/format.h>

#include "node/record_parse.h"
#include "node/record_read.h"

namespace orefold::node {

namespace {

using json::Element;
using json::Read;

// Copies the known keys of one transaction object into tx. Unknown keys return success and are
// skipped, so extra fields do not fail parsing.
Status ReadTransaction(Element v, chain::TemplateTransaction& tx) {
  return json::ForEachField(v, [&](std::string_view key, Element field) -> Status {
    if (key == "data") return Read(key, field, json::ReadString, tx.data);
    if (key == "txid") return Read(key, field, json::ReadString, tx.txid);
    if (key == "hash") return Read(key, field, json::ReadString, tx.hash);
    if (key == "fee") return Read(key, field, json::ReadInt, tx.fee);
    if (key == "sigops") return Read(key, field, json::ReadInt, tx.sigops);
    if (key == "weight") return Read(key, field, json::ReadInt, tx.weight);
    return {};
  });
}

Status ReadTransactions(Element v, std::vector<chain::TemplateTransaction>& out) {
  // A null value counts as no transactions and leaves out as it was.
  if (v.is_null()) return {};
  simdjson::dom::array array;
  if (auto err = v.get_array().get(array)) {
    return std::unexpected(json::FieldError("transactions", err));
  }
  // Reserving first keeps emplace_back from moving elements while thousands of transactions are
  // appended.
  out.reserve(array.size());
  for (Element item : array) {
    // The element is appended before it is read, so out.size() - 1 is its index for the error
    // prefix, e.g. "transactions[3]". On failure the partly read element stays in out.
    Status status = ReadTransaction(item, out.emplace_back());
    if (!status) return Fail(fmt::format("transactions[{}]", out.size() - 1), status.error());
  }
  return {};
}

Status ReadPayoutScript(Element v, std::optional<chain::PayoutScript>& out) {
  if (v.is_null()) return {};
  // The optional is emplaced before reading, so an object present without "hex" still gives an
  // engaged optional with a default hex.
  out.emplace();
  return json::ForEachField(v, [&](std::string_view key, Element field) -> Status {
    if (key == "hex") return Read(key, field, json::ReadString, out->hex);
    return {};
  });
}

Status ReadMandatoryOutput(Element v, std::optional<chain::MandatoryOutput>& out) {
  if (v.is_null()) return {};
  // As in ReadPayoutScript, null leaves the optional empty and any present object engages it.
  out.emplace();
  return json::ForEachField(v, [&](std::string_view key, Element field) -> Status {
    if (key == "addresses") return Read(key, field, json::ReadStringList, out->addresses);
    if (key == "minimumvalue") return Read(key, field, json::ReadInt, out->minimum_value);
    if (key == "payoutscript") return ReadPayoutScript(field, out->payout_script);
    return {};
  });
}

Status ReadCoinbaseTxn(Element v, std::optional<chain::CoinbaseTxnInfo>& out) {
  if (v.is_null()) return {};
  out.emplace();
  return json::ForEachField(v, [&](std::string_view key, Element field) -> Status {
    // Both keys share one reader. A key missing from the object leaves its optional empty.
    if (key == "minerfund") return ReadMandatoryOutput(field, out->miner_fund);
    if (key == "stakingrewards") return ReadMandatoryOutput(field, out->staking_rewards);
    return {};
  });
}

// The header-level scalar keys; returns nullopt when `key` is none of them.
std::optional<Status> ReadTemplateScalar(std::string_view key, Element field,
                                         chain::BlockTemplate& t) {
  if (key == "version") return Read(key, field, json::ReadInt, t.version);
  if (key == "previousblockhash") return Read(key, field, json::ReadString, t.previous_block_hash);
  if (key == "coinbasevalue") return Read(key, field, json::ReadInt, t.coinbase_value);
  if (key == "target") return Read(key, field, json::ReadString, t.target);
  if (key == "mintime") return Read(key, field, json::ReadInt, t.min_time);
  if (key == "noncerange") return Read(key, field, json::ReadString, t.nonce_range);
  if (key == "sigoplimit") return Read(key, field, json::ReadInt, t.sig_op_limit);
  if (key == "sizelimit") return Read(key, field, json::ReadInt, t.size_limit);
  if (key == "weightlimit") return Read(key, field, json::ReadInt, t.weight_limit);
  if (key == "curtime") return Read(key, field, json::ReadInt, t.cur_time);
  if (key == "bits") return Read(key, field, json::ReadString, t.bits);
  if (key == "height") return Read(key, field, json::ReadInt, t.height);
  if (key == "longpollid") return Read(key, field, json::ReadString, t.long_poll_id);
  if (key == "default_witness_commitment") {
    return Read(key, field, json::ReadString, t.default_witness_commitment);
  }
  // Returning nullopt rather than an empty Status tells ReadTemplateField to go on to the
  // non-scalar keys.
  return std::nullopt;
}

Status ReadTemplateField(std::string_view key, Element field, chain::BlockTemplate& t) {
  if (auto scalar = ReadTemplateScalar(key, field, t)) return *scalar;
  if (key == "transactions") return ReadTransactions(field, t.transactions);
  if (key == "coinbaseaux") return Read(key, field, json::ReadStringMap, t.coinbase_aux);
  if (key == "mutable") return Read(key, field, json::ReadStringList, t.mutable_fields);
  if (key == "rules") return Read(key, field, json::ReadStringList, t.rules);
  if (key == "coinbasetxn") return ReadCoinbaseTxn(field, t.coinbase_txn);
  // Keys that match no branch are ignored and report success.
  return {};
}

}  // namespace

Result<chain::BlockTemplate> ReadBlockTemplate(Element root) {
  // Reads a root that is already parsed. ParseBlockTemplate parses text first and then comes here.
  return json::ReadRecord<chain::BlockTemplate>(root, ReadTemplateField);
}

Result<chain::BlockTemplate> ParseBlockTemplate(std::string_view text) {
  return json::ParseAndRead(text, ReadBlockTemplate);
}

}  // namespace orefold::node
