/*
 * Checks the coin table field by field, the fallback for unknown IDs and what List returns.
 * Describe flattens a CoinDef into one pipe-joined line, so a single string comparison per coin
 * covers every field. Get and List are also checked to hand out the same record objects rather
 * than separate ones.
 */
#include "coin/coins.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace orefold::coin {
namespace {

// One line per coin, every field in declaration order:
// id|name|symbol|segwit|hrp|cashaddr|p2pkh ver|p2sh ver|p2pkh char|p2sh char|port|user|rules|
// block time|algo|miner fund|staking reward. A prefix character of 0 prints as "-".
std::string Describe(const CoinDef& c) {
  // A zero prefix character would otherwise put a NUL byte into the line, so it becomes a visible
  // "-" column instead.
  auto chr = [](char ch) { return ch == 0 ? std::string("-") : std::string(1, ch); };
  // There are seventeen placeholders, one per field. GBTRules is joined with commas, so an empty
  // rule list gives an empty column, as in the bch row, and bools print as true or false.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", c.CoinID, c.Name,
                     c.Symbol, c.SegWit, c.Bech32HRP, c.CashAddrPrefix, c.P2PKHVersion,
                     c.P2SHVersion, chr(c.P2PKHPrefixChar), chr(c.P2SHPrefixChar), c.DefaultRPCPort,
                     c.DefaultRPCUsername, fmt::join(c.GBTRules, ","), c.TargetBlockTimeSec,
                     c.MiningAlgo, c.HasMinerFund, c.HasStakingReward);
}

TEST(CoinTableTest, EveryRowAsSpecified) {
  // Each expected row starts with its coin ID, which the loop splits off to look the record up.
  const char* const rows[] = {
      "btc|Bitcoin|BTC|true|bc||0|5|1|3|8332|bitcoin|segwit|600||false|false",
      "bch|Bitcoin Cash|BCH|false||bitcoincash|0|5|-|-|8332|bitcoincash||600||false|false",
      "dgb|DigiByte|DGB|true|dgb||30|63|D|S|14022|digibyte|segwit|60|sha256d|false|false",
      "bc2|Bitcoin II|BC2|true|bc||0|5|1|3|8332|bitcoin|segwit|600||false|false",
      "btcs|Bitcoin Silver|BTCS|true|bs||26|5|B|3|8351|silverrpc|segwit|600||false|false",
      "bsv|Bitcoin SV|BSV|false|||0|5|1|3|8332|bitcoinsv||600||false|false",
      "xec|eCash|XEC|false||ecash|0|5|-|-|8332|ecash||600||true|true",
      "ltc|Litecoin|LTC|true|ltc||48|50|L|M|9332|litecoin|segwit|150||false|false",
      "bch2|Bitcoin Cash II|BCH2|false||bitcoincashii|0|5|-|-|8341|bitcoincashii||600||false|false",
      "fix|FixedCoin|FIX|true|fix||1|0|R|-|24761|fixrpc|segwit|600||false|false",
  };
  // Each row is copied into a std::string so that find and substr can be used on it.
  for (const std::string row : rows) {
    // The ID is everything before the first pipe, e.g. "btc" from the first row.
    const std::string id = row.substr(0, row.find('|'));
    EXPECT_EQ(Describe(Get(id)), row);
  }
}

TEST(CoinTableTest, UnknownOrDifferentlyCasedIDGivesBitcoin) {
  // Lookup is exact and case-sensitive, so upper-case, empty, space-padded and unlisted IDs all
  // fall back. Comparing addresses shows the fallback is the btc record itself.
  for (const char* id : {"BTC", "", "Btc", " btc", "doge", "bch "}) {
    EXPECT_EQ(&Get(id), &Get("btc")) << '"' << id << '"';
  }
  // Bitcoin SV can still be fetched by ID even though List leaves it out.
  EXPECT_EQ(Get("bsv").Name, "Bitcoin SV");
}

TEST(CoinTableTest, ListHasNineCoinsInOrderWithoutBitcoinSV) {
  const auto list = List();
  std::vector<std::string> ids;
  for (const CoinDef* coin : list) {
    ids.push_back(coin->CoinID);
    // Pointer equality proves that List hands out the very records Get returns.
    EXPECT_EQ(coin, &Get(coin->CoinID)) << "List and Get must share records";
  }
  // Only bsv, sixth in the table above, is missing; the other nine keep the table's order.
  EXPECT_EQ(ids, (std::vector<std::string>{"btc", "bch", "dgb", "bc2", "btcs", "xec", "ltc", "bch2",
                                           "fix"}));
}

}  // namespace
}  // namespace orefold::coin
