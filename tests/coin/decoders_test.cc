// Base58Check, Bech32/Bech32m and CashAddr decoders against published vectors and every error
// they report. Vectors from BIP173, BIP350 and the CashAddr specification; every address was also
// checked against an independent Python implementation of the three encodings.
#include <gtest/gtest.h>

#include <string>

#include "coin/base32.h"
#include "coin/base58.h"
#include "coin/bech32.h"
#include "coin/cashaddr.h"
#include "coin/text.h"
#include "util/hex.h"

namespace orefold::coin {
namespace {

using util::HexEncode;

// The version byte is reported separately from the payload, and the four checksum bytes appear in
// neither.
TEST(Base58Test, DecodesVersionAndPayload) {
  const struct {
    const char* text;
    int version;
    const char* payload;
  } cases[] = {
      // The genesis block's coinbase address.
      {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", 0, "62e907b15cbf27d5425399ebf6f0fb50ebb88f18"},
      {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", 5, "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb"},
      // Twenty-one leading "1": version 0 and a payload of twenty zero bytes.
      {"1111111111111111111114oLvT2", 0, "0000000000000000000000000000000000000000"},
      {"LM2WMpR1Rp6j3Sa59cMXMs1SPzj9eXpGc1", 48, "13c60d8e68d7349f5b4ca362c3954b15045061b1"},
      {"mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", 111, "243f1394f44554f4ce3fd68649c19adc483ce924"},
  };
  for (const auto& c : cases) {
    const auto decoded = Base58CheckDecodeWithVersion(c.text);
    // ASSERT ends the whole test on failure, so the next lines never dereference an empty result.
    // error() is streamed only when the assertion fails, that is, when the result holds an error.
    ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error().Message();
    EXPECT_EQ(decoded->version, c.version) << c.text;
    // HexEncode output is lower-case, like the expected strings.
    EXPECT_EQ(HexEncode(decoded->payload), c.payload) << c.text;
  }
}

TEST(Base58Test, Errors) {
  // text is a std::string so that the last case can be built at run time from kMaxBase58Length.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfN0", "invalid base58 character: 0"},
      {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNl", "invalid base58 character: l"},
      {"1A1zP1eP5QGéfi2DMPTfTL5SLmv7DivfNa", "invalid base58 character: é"},
      {"", "base58check too short"},
      {"1111", "base58check too short"},
      {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb", "base58check checksum mismatch"},
      {std::string(kMaxBase58Length + 1, 'z'), "base58 text too long"},
  };
  // Bad characters are named as given, including the multi-byte é. "1111" is four leading ones, so
  // it decodes to four zero bytes, too few for a version byte plus checksum.
  for (const auto& c : cases) {
    const auto decoded = Base58CheckDecodeWithVersion(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error().Message(), c.error) << c.text;
  }
}

// BIP173 and BIP350 valid checksum strings (not addresses), checked with each variant.
TEST(Bech32Test, ChecksumVectorsOfBothVariants) {
  // Several strings are exactly 90 characters long; for example, "11" plus 82 "q" plus a
  // six-character checksum. The HRPs range from "?" to 83 characters.
  const struct {
    std::string text;
    Bech32Variant variant;
  } cases[] = {
      {"A12UEL5L", Bech32Variant::kBech32},
      {"a12uel5l", Bech32Variant::kBech32},
      {"an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
       Bech32Variant::kBech32},
      {"abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", Bech32Variant::kBech32},
      {"11" + std::string(82, 'q') + "c8247j", Bech32Variant::kBech32},
      {"split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", Bech32Variant::kBech32},
      {"?1ezyfcl", Bech32Variant::kBech32},
      {"A1LQFN3A", Bech32Variant::kBech32m},
      {"a1lqfn3a", Bech32Variant::kBech32m},
      {"an83characterlonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11sg7hg6",
       Bech32Variant::kBech32m},
      {"abcdef1l7aum6echk45nj3s0wdvt2fg8x9yrzpqzd3ryx", Bech32Variant::kBech32m},
      {"11" + std::string(83, 'l') + "udsr8", Bech32Variant::kBech32m},
      {"split1checkupstagehandshakeupstreamerranterredcaperredlc445v", Bech32Variant::kBech32m},
      {"?1v759aa", Bech32Variant::kBech32m},
  };
  for (const auto& c : cases) {
    // Vectors such as A12UEL5L are lowered so that the HRP and the data are read in one case.
    const std::string lower = AsciiLower(c.text);
    // The split is at the last "1" because an HRP may itself contain "1", as in the "11..." and
    // "an83..." strings.
    const std::size_t separator = lower.rfind('1');
    // This yields the 5-bit values of the data part, with the six checksum values still included.
    const auto values = Base32Values(std::string_view(lower).substr(separator + 1), "bech32");
    ASSERT_TRUE(values.has_value()) << c.text;
    const std::string hrp = lower.substr(0, separator);
    // The two variants differ only in their checksum constant, so each string must pass under its
    // own variant and fail under the other.
    const auto other =
        c.variant == Bech32Variant::kBech32 ? Bech32Variant::kBech32m : Bech32Variant::kBech32;
    EXPECT_TRUE(Bech32VerifyChecksum(hrp, *values, c.variant)) << c.text;
    EXPECT_FALSE(Bech32VerifyChecksum(hrp, *values, other)) << c.text;
  }
}

// The expected hex is the program alone, from 2 bytes (751e) up to 40 bytes.
TEST(Bech32Test, DecodesWitnessPrograms) {
  const struct {
    const char* hrp;
    const char* address;
    const char* program;
  } cases[] = {
      {"bc", "BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4",
       "751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"tb", "tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7",
       "1863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262"},
      {"bc", "bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kt5nd6y",
       "751e76e8199196d454941c45d1b3a323f1433bd6751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"bc", "BC1SW50QGDZ25J", "751e"},
      {"bc", "bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", "751e76e8199196d454941c45d1b3a323"},
      {"tb", "tb1pqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesf3hn0c",
       "000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
      {"bc", "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0",
       "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
      // The expected HRP is compared without regard to case.
      {"BC", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4",
       "751e76e8199196d454941c45d1b3a323f1433bd6"},
  };
  for (const auto& c : cases) {
    // The first argument is the expected HRP, which the address's own HRP must match.
    const auto program = Bech32Decode(c.hrp, c.address);
    ASSERT_TRUE(program.has_value()) << c.address << ": " << program.error().Message();
    EXPECT_EQ(HexEncode(*program), c.program) << c.address;
  }
}

// The last two cases show that the message names the checksum variant that the witness version
// calls for.
TEST(Bech32Test, Errors) {
  const struct {
    const char* address;
    const char* error;
  } cases[] = {
      {"bcqw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "no separator found"},
      {"tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", "HRP mismatch: expected bc, got tb"},
      {"BCX1QW508D6Q", "HRP mismatch: expected bc, got bcx"},
      {"bc1gmk9yu", "bech32 data too short"},
      {"bc1qw508d", "bech32 data too short"},
      {"bc1qqqqqqq", "bech32 data too short after stripping"},
      {"bc1p38j9r5y49hruaue7wxjce0updqjuyyx0kh56v8s25huc6995vvpql3jow4",
       "invalid bech32 character: o"},
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3tß", "invalid bech32 character: ß"},
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5", "invalid bech32 checksum"},
      // Version 0 with a Bech32m checksum and version 1 with a Bech32 checksum (BIP350).
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh", "invalid bech32 checksum"},
      {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqh2y7hd",
       "invalid bech32m checksum"},
  };
  for (const auto& c : cases) {
    // Every case expects "bc". The reported HRP is lowered, so "BCX" appears as "bcx" in the
    // mismatch message.
    const auto program = Bech32Decode("bc", c.address);
    ASSERT_FALSE(program.has_value()) << c.address;
    EXPECT_EQ(program.error().Message(), c.error) << c.address;
  }
}

// type is the address type from the version byte; 15 appears with a custom prefix. Hash lengths
// run from 20 to 48 bytes.
TEST(CashAddrTest, SpecificationVectors) {
  const struct {
    const char* prefix;
    const char* address;
    unsigned type;
    const char* hash;
  } cases[] = {
      {"bitcoincash", "bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a", 0,
       "76a04053bda0a88bda5177b86a15c3b29f559873"},
      {"bitcoincash", "bitcoincash:qr95sy3j9xwd2ap32xkykttr4cvcu7as4y0qverfuy", 0,
       "cb481232299cd5743151ac4b2d63ae198e7bb0a9"},
      {"bitcoincash", "bitcoincash:pqq3728yw0y47sqn6l2na30mcw6zm78dzq5ucqzc37", 1,
       "011f28e473c95f4013d7d53ec5fbc3b42df8ed10"},
      {"bchtest", "bchtest:pr6m7j9njldwwzlg9v7v53unlr4jkmx6eyvwc0uz5t", 1,
       "f5bf48b397dae70be82b3cca4793f8eb2b6cdac9"},
      {"pref", "pref:pr6m7j9njldwwzlg9v7v53unlr4jkmx6ey65nvtks5", 1,
       "f5bf48b397dae70be82b3cca4793f8eb2b6cdac9"},
      {"prefix", "prefix:0r6m7j9njldwwzlg9v7v53unlr4jkmx6ey3qnjwsrf", 15,
       "f5bf48b397dae70be82b3cca4793f8eb2b6cdac9"},
      {"bitcoincash", "bitcoincash:q9adhakpwzztepkpwp5z0dq62m6u5v5xtyj7j3h2ws4mr9g0", 0,
       "7adbf6c17084bc86c1706827b41a56f5ca32865925e946ea"},
      {"bitcoincash", "bitcoincash:qgagf7w02x4wnz3mkwnchut2vxphjzccwxgjvvjmlsxqwkcw59jxxuz", 0,
       "3a84f9cf51aae98a3bb3a78bf16a6183790b18719126325bfc0c075b"},
      {"bitcoincash", "bitcoincash:qvch8mmxy0rtfrlarg7ucrxxfzds5pamg73h7370aa87d80gyhqxq5nlegake",
       0, "3173ef6623c6b48ffd1a3dcc0cc6489b0a07bb47a37f47cfef4fe69de825c060"},
      {"bitcoincash",
       "bitcoincash:qnq8zwpj8cq05n7pytfmskuk9r4gzzel8qtsvwz79zdskftrzxtar994cgutavfklv39gr3uvz", 0,
       "c07138323e00fa4fc122d3b85b9628ea810b3f381706385e289b0b25631197d194b5c238beb136fb"},
      {"bitcoincash",
       "bitcoincash:qh3krj5607v3qlqh5c3wq3lrw3wnuxw0sp8dv0zugrrt5a3kj6ucysfz8kxwv2k53krr7n933jfsunq"
       "ex2w82sl",
       0,
       "e361ca9a7f99107c17a622e047e3745d3e19cf804ed63c5c40c6ba763696b98241223d8ce62ad48d863f4cb18c9"
       "30e4c"},
      // Without a prefix the coin's prefix is implied; case does not matter.
      {"bitcoincash", "qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a", 0,
       "76a04053bda0a88bda5177b86a15c3b29f559873"},
      {"BitcoinCash", "BITCOINCASH:QPM2QSZNHKS23Z7629MMS6S4CWEF74VCWVY22GDX6A", 0,
       "76a04053bda0a88bda5177b86a15c3b29f559873"},
  };
  for (const auto& c : cases) {
    // The prefix is the coin's expected one. It is compared without regard to case and assumed
    // when the address carries none.
    const auto decoded = DecodeCashAddr(c.prefix, c.address);
    ASSERT_TRUE(decoded.has_value()) << c.address << ": " << decoded.error().Message();
    EXPECT_EQ(decoded->type, c.type) << c.address;
    EXPECT_EQ(HexEncode(decoded->hash), c.hash) << c.address;
  }
}

// Everything before a colon counts as the prefix, so a prefixless address with a trailing colon is
// reported as a wrong prefix. "a5a8yrhz" is exactly the eight checksum characters.
TEST(CashAddrTest, Errors) {
  const struct {
    const char* address;
    const char* error;
  } cases[] = {
      {"bchtest:pr6m7j9njldwwzlg9v7v53unlr4jkmx6eyvwc0uz5t",
       "wrong prefix: expected bitcoincash, got bchtest"},
      {"bitcoincash:qpm2qsz", "cashaddr payload too short"},
      {"bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6b", "invalid cashaddr character: b"},
      {"bitcoincash:qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6q", "invalid cashaddr checksum"},
      {"qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a:",
       "wrong prefix: expected bitcoincash, got "
       "qpm2qsznhks23z7629mms6s4cwef74vcwvy22gdx6a"},
      // Correct checksums over: no data at all; one 5-bit value (no whole byte); a version byte
      // announcing 20 bytes followed by 24.
      {"bitcoincash:a5a8yrhz", "cashaddr data too short"},
      {"bitcoincash:rnknfhuyl", "cashaddr payload too short"},
      {"bitcoincash:qqqqzqsrqszsvpcgpy9qkrqdpc83qygjzv2p29shdf00dy0q",
       "hash size mismatch: got 24, expected 20"},
  };
  for (const auto& c : cases) {
    // Every case expects the bitcoincash prefix.
    const auto decoded = DecodeCashAddr("bitcoincash", c.address);
    ASSERT_FALSE(decoded.has_value()) << c.address;
    EXPECT_EQ(decoded.error().Message(), c.error) << c.address;
  }
}

// 0xff in 5-bit groups is 11111, then 111 padded with two zero bits to 11100, which is 28. Without
// padding the three leftover bits are dropped, leaving {31}. Reading {31, 28} back as 8 bits gives
// 0xff, and the two spare zero bits are discarded.
TEST(ConvertBitsTest, RegroupsAndPads) {
  const util::Bytes ff{0xff};
  EXPECT_EQ(ConvertBits(ff, 8, 5, true).value(), (util::Bytes{31, 28}));
  EXPECT_EQ(ConvertBits(ff, 8, 5, false).value(), (util::Bytes{31}));
  const util::Bytes fives{31, 28};
  EXPECT_EQ(ConvertBits(fives, 5, 8, false).value(), ff);
  const util::Bytes too_wide{3, 32};
  // 32 needs six bits, so the input is refused and the message names the value.
  EXPECT_EQ(ConvertBits(too_wide, 5, 8, false).error().Message(), "invalid value: 32");
}

}  // namespace
}  // namespace orefold::coin
