// Payout address rules per coin: ValidateAddress and AddressToScriptPubKey on the same vectors.
// Real mainnet and testnet addresses where they are public (Bitcoin wiki and BIP examples, the
// genesis coinbase, BIP173/BIP350, the CashAddr specification); the other coins' addresses were
// encoded from the hashes shown by an independent Python implementation of Base58Check, Bech32
// and CashAddr. Each carries a checksum, so a mistyped vector fails rather than passing.
#include "coin/address.h"

#include <gtest/gtest.h>

#include <string>

#include "util/hex.h"

namespace orefold::coin {
namespace {

// A 20-byte hash (the CashAddr specification's first example) and a 32-byte program (BIP173's
// P2WSH example), used across the coins.
#define H20 "76a04053bda0a88bda5177b86a15c3b29f559873"
// Expected scripts are built from standard templates around these values: 76a914 hash 88ac for
// P2PKH, a914 hash 87 for P2SH, 0014 or 0020 before a version-0 witness program, and 5120 before a
// 32-byte version-1 program.
#define P32 "1863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262"
// The Taproot key appears in both mainnet and testnet vectors, so both networks must yield the
// same 5120 script from it.
#define TAPROOT_KEY "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"

// One address under one coin, with what both functions must report. Type and script are checked
// separately, so an address can validate with a type yet have no script.
struct Vector {
  const char* coin;
  std::string address;
  const char* type;        // ValidateAddress's type; "" when invalid
  const char* script;      // AddressToScriptPubKey's script in hex; "" when it fails
  const char* error = "";  // its error when it fails
};

// Runs both functions on one vector and labels each failure with the coin code and address. The
// expected type is compared even when it is empty, and the script is compared as hex when one is
// expected; otherwise the exact error message is compared.
void Check(const Vector& v) {
  const CoinDef& coin = Get(v.coin);
  const std::string where = std::string(v.coin) + " " + v.address;
  const AddressType validated = ValidateAddress(coin, v.address);
  // An empty expected type means the address must be invalid; any other type means it must be
  // valid.
  EXPECT_EQ(validated.valid, *v.type != '\0') << where;
  EXPECT_EQ(validated.type, v.type) << where;

  const auto script = AddressToScriptPubKey(coin, v.address);
  if (*v.script != '\0') {
    // ASSERT inside Check returns only from Check, so the calling loop still runs the remaining
    // vectors.
    ASSERT_TRUE(script.has_value()) << where << ": " << script.error().Message();
    EXPECT_EQ(util::HexEncode(*script), v.script) << where;
  } else {
    ASSERT_FALSE(script.has_value()) << where;
    EXPECT_EQ(script.error().Message(), v.error) << where;
  }
}

TEST(AddressTest, BitcoinMainnet) {
  // Upper-case Bech32 and the mixed-case "bC1p" prefix are both accepted, so the decoder folds
  // case before reading. The last three decode as Bech32 SegWit but have no script. Their errors
  // give the witness version as its Bech32 character (p, s, z) and the program length in bytes.
  const Vector vectors[] = {
      {"btc", "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", "P2PKH (Legacy)",
       "76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac"},
      {"btc", "1111111111111111111114oLvT2", "P2PKH (Legacy)",
       "76a914000000000000000000000000000000000000000088ac"},
      {"btc", "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", "P2SH",
       "a914b472a266d0bd89c13706a4132ccfb16f7c3b9fcb87"},
      {"btc", "BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", "P2WPKH (SegWit)",
       "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"btc", "bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3", "P2WSH (SegWit)",
       "0020" P32},
      {"btc", "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0", "P2TR (Taproot)",
       "5120" TAPROOT_KEY},
      {"btc", "bC1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0", "P2TR (Taproot)",
       "5120" TAPROOT_KEY},
      // Valid Bech32m with witness versions or lengths no script here pays.
      {"btc", "bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kt5nd6y",
       "Bech32 SegWit", "", "unsupported witness program: version=p len=40"},
      {"btc", "BC1SW50QGDZ25J", "Bech32 SegWit", "",
       "unsupported witness program: version=s len=2"},
      {"btc", "bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", "Bech32 SegWit", "",
       "unsupported witness program: version=z len=16"},
  };
  for (const auto& v : vectors) Check(v);
}

TEST(AddressTest, BitcoinTestnetFormsOnlyForBitcoinAndBitcoinII) {
  // Bitcoin and Bitcoin II accept the m, n, 2 and tb1 testnet forms and yield the same scripts as
  // the equivalent mainnet hashes. Litecoin and Bitcoin SV refuse them, with the general
  // unsupported-format message naming the coin and the address.
  const Vector vectors[] = {
      {"btc", "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", "P2PKH (Testnet)",
       "76a914243f1394f44554f4ce3fd68649c19adc483ce92488ac"},
      {"btc", "n2eMqTT929pb1RDNuqEnxdaLau1rxy3efi", "P2PKH (Testnet)",
       "76a914e7c1345fc8f87c68170b3aa798a956c2fe6a9eff88ac"},
      {"btc", "2MzQwSSnBHWHqSAqtTVQ6v47XtaisrJa1Vc", "P2SH (Testnet)",
       "a9144e9f39ca4688ff102128ea4ccda34105324305b087"},
      {"btc", "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", "P2WPKH (Testnet SegWit)",
       "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"btc", "tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7",
       "P2WSH (Testnet SegWit)", "0020" P32},
      {"btc", "tb1pqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesf3hn0c",
       "P2TR (Testnet Taproot)",
       "5120000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
      // A testnet program that fits no script falls through to the last rule.
      {"btc", "tb1zw6syq5aa5z5ghkj3w7ux59wrkgphj0v0", "Bech32 (Testnet)", "",
       "unsupported address format for Bitcoin: tb1zw6syq5aa5z5ghkj3w7ux59wrkgphj0v0"},
      {"bc2", "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", "P2PKH (Testnet)",
       "76a914243f1394f44554f4ce3fd68649c19adc483ce92488ac"},
      {"bc2", "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", "P2WPKH (Testnet SegWit)",
       "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"ltc", "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", "", "",
       "unsupported address format for Litecoin: mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"},
      {"ltc", "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", "", "",
       "unsupported address format for Litecoin: tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx"},
      {"bsv", "2MzQwSSnBHWHqSAqtTVQ6v47XtaisrJa1Vc", "", "",
       "unsupported address format for Bitcoin SV: 2MzQwSSnBHWHqSAqtTVQ6v47XtaisrJa1Vc"},
  };
  for (const auto& v : vectors) Check(v);
}

// BIP173 and BIP350 invalid addresses, as the rules here treat them. Checksum, character, HRP
// and length failures are refused. This decoder lower-cases first and does not check padding
// bits, so the mixed-case and non-zero-padding vectors decode (the checksum still covers what
// they encode); programs of unusual version or length are "Bech32 SegWit" for validation but
// have no script.
TEST(AddressTest, BipInvalidVectors) {
  // The error prefix shows which decoder refused an address: "bech32 decode" for bc and "bech32
  // testnet decode" for tb. An unknown prefix such as tc matches no rule, so it gets the general
  // unsupported-format message instead. Both Bech32 and Bech32m checksums are checked, and the
  // message says which one failed. An invalid character is named in the message.
  const Vector vectors[] = {
      {"btc", "tc1qw508d6qejxtdg4y5r3zarvary0c5xw7kg3g4ty", "", "",
       "unsupported address format for Bitcoin: tc1qw508d6qejxtdg4y5r3zarvary0c5xw7kg3g4ty"},
      {"btc", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5", "", "",
       "bech32 decode: invalid bech32 checksum"},
      {"btc", "BC13W508D6QEJXTDG4Y5R3ZARVARY0C5XW7KN40WF2", "", "",
       "bech32 decode: invalid bech32m checksum"},
      {"btc", "bc1rw5uspcuh", "", "", "bech32 decode: invalid bech32m checksum"},
      {"btc", "bc10w508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kw5rljs90", "",
       "", "bech32 decode: invalid bech32m checksum"},
      {"btc", "BC1QR508D6QEJXTDG4Y5R3ZARVARYV98GJ9P", "Bech32 SegWit", "",
       "unsupported witness program: version=q len=16"},
      {"btc", "tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sL5k7",
       "P2WSH (Testnet SegWit)", "0020" P32},
      {"btc", "bc1zw508d6qejxtdg4y5r3zarvaryvqyzf3du", "", "",
       "bech32 decode: invalid bech32m checksum"},
      {"btc", "tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3pjxtptv",
       "P2WSH (Testnet SegWit)", "0020" P32},
      {"btc", "bc1gmk9yu", "", "", "bech32 decode: bech32 data too short"},
      {"btc", "tc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq5zuyut", "", "",
       "unsupported address format for Bitcoin: "
       "tc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq5zuyut"},
      {"btc", "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqh2y7hd", "", "",
       "bech32 decode: invalid bech32m checksum"},
      {"btc", "tb1z0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqglt7rf", "", "",
       "bech32 testnet decode: invalid bech32m checksum"},
      {"btc", "BC1S0XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ54WELL", "", "",
       "bech32 decode: invalid bech32m checksum"},
      {"btc", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh", "", "",
       "bech32 decode: invalid bech32 checksum"},
      {"btc", "tb1q0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq24jc47", "", "",
       "bech32 testnet decode: invalid bech32 checksum"},
      {"btc", "bc1p38j9r5y49hruaue7wxjce0updqjuyyx0kh56v8s25huc6995vvpql3jow4", "", "",
       "bech32 decode: invalid bech32 character: o"},
      {"btc", "BC130XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ7ZWS8R", "Bech32 SegWit", "",
       "unsupported witness program: version=3 len=32"},
      {"btc", "bc1pw5dgrnzv", "Bech32 SegWit", "", "unsupported witness program: version=p len=1"},
      {"btc", "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v8n0nx0muaewav253zgeav",
       "Bech32 SegWit", "", "unsupported witness program: version=p len=41"},
      {"btc", "tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq47Zagq",
       "P2TR (Testnet Taproot)", "5120" TAPROOT_KEY},
      {"btc", "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v07qwwzcrf", "Bech32 SegWit",
       "", "unsupported witness program: version=p len=33"},
      {"btc", "tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vpggkg4j",
       "P2TR (Testnet Taproot)", "5120" TAPROOT_KEY},
  };
  for (const auto& v : vectors) Check(v);
}

// The CashAddr coins share one decoder but each accepts only its own prefix: bitcoincash, ecash or
// bitcoincashii. Each also reads legacy Base58 forms of the same hashes.
TEST(AddressTest, CashAddrCoins) {
  // Bitcoin Cash accepts CashAddr with or without its prefix and in upper case. A changed last
  // character, another coin's prefix, a DigiByte address and a Bech32 address all get the general
  // unsupported-format message rather than a decoder error. Type 2 and an oversized P2SH hash
  // still validate but yield no script, as does a 32-byte P2PKH hash under eCash; each error gives
  // the hash length it found.
  const Vector vectors[] = {
      {"bch", "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a", "P2PKH (CashAddr)",
       "76a914" H20 "88ac"},
      {"bch", "qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a", "P2PKH (CashAddr)",
       "76a914" H20 "88ac"},
      {"bch", "BITCOINCASH:QPM2QSZNHKS23Z7629MMS6S4CWEF74VCWVY22GDX6A", "P2PKH (CashAddr)",
       "76a914" H20 "88ac"},
      {"bch", "bitcoincash:ppm2qsznhks23z7629mms6s4cwef74vcwvn0h829pq", "P2SH (CashAddr)",
       "a914" H20 "87"},
      // The same hashes as legacy Base58 addresses.
      {"bch", "1BpEi6DfDAUFd7GtittLSdBeYJvcoaVggu", "P2PKH (Legacy)", "76a914" H20 "88ac"},
      {"bch", "3CWFddi6m4ndiGyKqzYvsFYagqDLPVMTzC", "P2SH (Legacy)", "a914" H20 "87"},
      {"bch", "ecash:qpm2qsznhks23z7629mms6s4cwef74vcwva87rkuu2", "", "",
       "unsupported address format for Bitcoin Cash: "
       "ecash:qpm2qsznhks23z7629mms6s4cwef74vcwva87rkuu2"},
      {"bch", "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6q", "", "",
       "unsupported address format for Bitcoin Cash: "
       "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6q"},
      {"bch", "DBXu2kgc3xtvCUWFcxFE3r9hEYgmuaaCyD", "", "",
       "unsupported address format for Bitcoin Cash: DBXu2kgc3xtvCUWFcxFE3r9hEYgmuaaCyD"},
      {"bch", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "", "",
       "unsupported address format for Bitcoin Cash: bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"},
      // Type 2, and a P2SH type with a 64-byte hash: valid CashAddr, no script.
      {"bch", "bitcoincash:zpm2qsznhks23z7629mms6s4cwef74vcwvrqekrq9w", "CashAddr type 2", "",
       "unsupported CashAddr type: 2"},
      {"bch",
       "bitcoincash:puqqzqsrqszsvpcgpy9qkrqdpc83qygjzv2p29shrqv35xcur50p7gppyg3jgffxyu5zj23t9skjute"
       "sxyerxdp4xcmnswf68v7r603lvmtmhut4",
       "P2SH (CashAddr)", "", "P2SH hash must be 20 bytes, got 64"},
      {"xec", "ecash:qpm2qsznhks23z7629mms6s4cwef74vcwva87rkuu2", "P2PKH (CashAddr)",
       "76a914" H20 "88ac"},
      {"xec", "ecash:ppm2qsznhks23z7629mms6s4cwef74vcwv2zrv3l8h", "P2SH (CashAddr)",
       "a914" H20 "87"},
      {"xec", "ecash:qvvxx9puznz3v6qyh5vjqv6kmgfkexzk0rx56faphrrr99syjqexysuexf549",
       "P2PKH (CashAddr)", "", "P2PKH hash must be 20 bytes, got 32"},
      {"xec", "1BpEi6DfDAUFd7GtittLSdBeYJvcoaVggu", "P2PKH (Legacy)", "76a914" H20 "88ac"},
      {"xec", "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a", "", "",
       "unsupported address format for eCash: "
       "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a"},
      {"bch2", "bitcoincashii:qpm2qsznhks23z7629mms6s4cwef74vcwvkrnepcan", "P2PKH (CashAddr)",
       "76a914" H20 "88ac"},
      {"bch2", "bitcoincashii:ppm2qsznhks23z7629mms6s4cwef74vcwvpxwkxmxw", "P2SH (CashAddr)",
       "a914" H20 "87"},
      {"bch2", "3CWFddi6m4ndiGyKqzYvsFYagqDLPVMTzC", "P2SH (Legacy)", "a914" H20 "87"},
  };
  for (const auto& v : vectors) Check(v);
}

TEST(AddressTest, OtherCoins) {
  // The same H20 hash appears under several coins' version bytes and HRPs, and every coin yields
  // the same script for it, so only the prefix differs between them. Each coin refuses a Base58 or
  // Bech32 address written with another coin's prefix, and names the coin in the error.
  const Vector vectors[] = {
      {"dgb", "DBXu2kgc3xtvCUWFcxFE3r9hEYgmuaaCyD", "P2PKH (Legacy)",
       "76a9144620b70031f0e9437e374a2100934fba4911046088ac"},
      {"dgb", "SY7EjvzowXfT9R4MGKsQzXLDC6A3eEUQ3H", "P2SH", "a914" H20 "87"},
      {"dgb", "dgb1qw6syq5aa5z5ghkj3w7ux59wrk204txrnjd3mr4", "P2WPKH (SegWit)", "0014" H20},
      {"dgb", "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", "", "",
       "unsupported address format for DigiByte: 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa"},
      {"ltc", "LM2WMpR1Rp6j3Sa59cMXMs1SPzj9eXpGc1", "P2PKH (Legacy)",
       "76a91413c60d8e68d7349f5b4ca362c3954b15045061b188ac"},
      {"ltc", "MQMcJhpWHYVeQArcZR3sBgyPZxxRtnH441", "P2SH",
       "a914b48297bff5dadecc5f36145cec6a5f20d57c8f9b87"},
      {"ltc", "ltc1qw6syq5aa5z5ghkj3w7ux59wrk204txrnp208rt", "P2WPKH (SegWit)", "0014" H20},
      {"ltc", "ltc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qmu8tk5", "P2WSH (SegWit)",
       "0020" P32},
      {"ltc", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "", "",
       "unsupported address format for Litecoin: bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"},
      // Bitcoin Silver: own P2PKH version 26 ("B"), Bitcoin's P2SH, HRP "bs".
      {"btcs", "BebvJuy9frX2tNu9MoYd3tG6uRd9GKLCtD", "P2PKH (Legacy)", "76a914" H20 "88ac"},
      {"btcs", "3CWFddi6m4ndiGyKqzYvsFYagqDLPVMTzC", "P2SH", "a914" H20 "87"},
      {"btcs", "bs1qw6syq5aa5z5ghkj3w7ux59wrk204txrnnvtj4j", "P2WPKH (SegWit)", "0014" H20},
      {"btcs", "bs1prp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qz294ue", "P2TR (Taproot)",
       "5120" P32},
      {"btcs", "1BpEi6DfDAUFd7GtittLSdBeYJvcoaVggu", "", "",
       "unsupported address format for Bitcoin Silver: 1BpEi6DfDAUFd7GtittLSdBeYJvcoaVggu"},
      // Bitcoin II reads Bitcoin's formats.
      {"bc2", "1BpEi6DfDAUFd7GtittLSdBeYJvcoaVggu", "P2PKH (Legacy)", "76a914" H20 "88ac"},
      {"bc2", "3CWFddi6m4ndiGyKqzYvsFYagqDLPVMTzC", "P2SH", "a914" H20 "87"},
      {"bc2", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "P2WPKH (SegWit)",
       "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
      // Bitcoin SV: Base58 only.
      {"bsv", "1BpEi6DfDAUFd7GtittLSdBeYJvcoaVggu", "P2PKH (Legacy)", "76a914" H20 "88ac"},
      {"bsv", "3CWFddi6m4ndiGyKqzYvsFYagqDLPVMTzC", "P2SH", "a914" H20 "87"},
      {"bsv", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "", "",
       "unsupported address format for Bitcoin SV: bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"},
      {"bsv", "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a", "", "",
       "unsupported address format for Bitcoin SV: "
       "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a"},
      // FixedCoin: version 1 addresses beginning "R" only; no Base58 P2SH rule at all, so the
      // version-0 address (its P2SH version) and a version-1 address beginning "Q" are refused.
      {"fix", "R551g2E98P2vF6qdGKLHxGNb1cCiAa9jM", "P2PKH (Legacy)",
       "76a914080808080808080808080808080808080808080888ac"},
      {"fix", "QLbz7JHiBTspS962RLKV8GndWFwjA5K66", "", "",
       "unsupported address format for FixedCoin: QLbz7JHiBTspS962RLKV8GndWFwjA5K66"},
      {"fix", "1BpEi6DfDAUFd7GtittLSdBeYJvcoaVggu", "", "",
       "unsupported address format for FixedCoin: 1BpEi6DfDAUFd7GtittLSdBeYJvcoaVggu"},
      {"fix", "fix1qw6syq5aa5z5ghkj3w7ux59wrk204txrnhu5yd2", "P2WPKH (SegWit)", "0014" H20},
  };
  for (const auto& v : vectors) Check(v);
}

TEST(AddressTest, MalformedInputIsRefused) {
  // A "1" followed by 65536 "z" characters, far longer than any address.
  const std::string huge = "1" + std::string(1 << 16, 'z');
  // The length argument keeps the embedded NUL and the 23 characters after it; the C-string
  // constructor alone would stop at the NUL. The error must echo the whole string, NUL included.
  const std::string with_nul("1A1zP1eP5Q\0efi2DMPTfTL5SLmv7DivfNa", 34);
  // The "Nb" address differs from the accepted "Na" genesis address only in its last character,
  // and it gets the general unsupported-format message. The "ñ" takes two bytes in UTF-8, and the
  // message shows it as one character. Very long Bech32 data under dgb still reaches the checksum
  // and fails there.
  const struct {
    const char* coin;
    std::string address;
    std::string error;  // AddressToScriptPubKey's message; empty: not checked
  } cases[] = {
      {"btc", "", "empty address"},
      {"bch", "", "empty address"},
      // Nine characters are too short to validate, whatever they are.
      {"btc", "bc1qw508d", "bech32 decode: bech32 data too short"},
      {"btc", "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb",
       "unsupported address format for Bitcoin: 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb"},
      {"btc", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3tñ",
       "bech32 decode: invalid bech32 character: ñ"},
      {"btc", with_nul, "unsupported address format for Bitcoin: " + with_nul},
      {"btc", huge, ""},
      {"bch", huge, ""},
      {"dgb", "dgb1" + std::string(1 << 16, 'q'), "bech32 decode: invalid bech32 checksum"},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters go into failure labels, so the 65537-character inputs do not
    // flood the output.
    const std::string shown = c.address.substr(0, 40);
    const CoinDef& coin = Get(c.coin);
    // Every case must also be invalid to ValidateAddress, not just fail to give a script.
    EXPECT_FALSE(ValidateAddress(coin, c.address).valid) << shown;
    const auto script = AddressToScriptPubKey(coin, c.address);
    ASSERT_FALSE(script.has_value()) << shown;
    // An empty expected message skips the message check; the failure alone is required.
    if (!c.error.empty()) {
      EXPECT_EQ(script.error().Message(), c.error) << shown;
    }
  }
}

}  // namespace
}  // namespace orefold::coin
