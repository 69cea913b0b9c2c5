/*
 * Checks two byte encodings against fixed hex: the block-height push written into a coinbase
 * script, and the variable-length size prefix used when writing transactions.
 */
#include "chain/coinbase.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "chain/tx_writer.h"
#include "util/hex.h"

namespace orefold::chain {
namespace {

TEST(HeightPushTest, MinimalScriptNumbers) {
  // Heights 1 to 16 are single opcodes. From 17 on, a length byte precedes the little-endian
  // number, with an extra zero byte whenever the top bit of the last byte is set: 128 becomes 80
  // 00 and 8388608 becomes 00 00 80 00. 840000 is 40 d1 0c, whose last byte has that bit clear, so
  // it needs only three bytes.
  const struct {
    std::int64_t height;
    const char* hex;
  } cases[] = {{1, "51"},           {16, "60"},           {17, "0111"},
               {127, "017f"},       {128, "028000"},      {255, "02ff00"},
               {65535, "03ffff00"}, {840000, "0340d10c"}, {8388608, "0400008000"}};
  for (const auto& c : cases) EXPECT_EQ(util::HexEncode(HeightPush(c.height)), c.hex) << c.height;
}

TEST(TxWriterTest, CompactSizeWidths) {
  // Values up to 252 take one byte. 253 is the first to need the fd prefix and two bytes, 0x10000
  // the first for fe and four, and 2^32 the first for ff and eight, all little-endian.
  const struct {
    std::uint64_t size;
    const char* hex;
  } cases[] = {{0, "00"},
               {252, "fc"},
               {253, "fdfd00"},
               {0xffff, "fdffff"},
               {0x10000, "fe00000100"},
               {0x100000000, "ff0000000001000000"}};
  for (const auto& c : cases) {
    util::Bytes out;
    AppendCompactSize(c.size, out);
    EXPECT_EQ(util::HexEncode(out), c.hex) << c.size;
  }
}

}  // namespace
}  // namespace orefold::chain
