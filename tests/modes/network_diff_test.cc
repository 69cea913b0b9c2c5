/*
 * Checks NetworkDiffFromNBits on compact target strings: eight hex digits in either case give a
 * difficulty, while empty, non-hex or wrong-length text, a set sign bit and a zero target give
 * nullopt.
 */
#include "modes/network_diff.h"

#include <gtest/gtest.h>

namespace orefold::modes {
namespace {

TEST(NetworkDiffTest, FromCompactBits) {
  const struct {
    const char* bits;
    std::optional<double> difficulty;
  } cases[] = {
      {"1d00ffff", 1.0000152590218967},  // the genesis target
      {"1D00FFFF", 1.0000152590218967},
      {"207fffff", 4.656613428188971e-10},  // regtest
      {"", std::nullopt},
      {"zz00ffff", std::nullopt},
      {"1d00ff", std::nullopt},
      {"1d00ffff00", std::nullopt},
      {"1d800000", std::nullopt},  // sign bit set
      {"1d80ffff", std::nullopt},
      {"00000000", std::nullopt},  // zero target
  };
  // EXPECT_EQ compares the optionals by exact double value, and nullopt matches only nullopt.
  for (const auto& c : cases) EXPECT_EQ(NetworkDiffFromNBits(c.bits), c.difficulty) << c.bits;
}

}  // namespace
}  // namespace orefold::modes
