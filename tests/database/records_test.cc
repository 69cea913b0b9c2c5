/*
 * Pins the JSON form of the database record types. Each case builds a record in aggregate field
 * order and compares its nlohmann::json conversion with a literal object, so both the key names
 * and the field order are checked.
 */
#include "database/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orefold::database {
namespace {

TEST(RecordsJSONTest, Keys) {
  // The BlockEntry case sets six fields, so reward, accepted and rejectReason must come out as 0,
  // true and "".
  const struct {
    nlohmann::json got;
    const char* want;
  } cases[] = {
      {BlockEntry{1700000000, 840000, "00ff", "7", "rig1", 1.5e14},
       R"({"timestamp":1700000000,"height":840000,"hash":"00ff","minerId":"7","worker":"rig1","difficulty":1.5e14,"reward":0,"accepted":true,"rejectReason":""})"},
      {HashrateEntry{1700000000, 2.5e12, 0.5}, R"({"t":1700000000,"h":2.5e12,"s":0.5})"},
      {MinerSessionEntry{"s1", "rig1", "127.0.0.2", 10, 0, 5, 1, 64.5},
       R"({"sessionId":"s1","worker":"rig1","ipAddress":"127.0.0.2","connectedAt":10,"disconnectedAt":0,"sharesAccepted":5,"sharesRejected":1,"bestDifficulty":64.5})"},
      {CumulativeStats{100, 3, 9.5, 1},
       R"({"totalAccepted":100,"totalRejected":3,"bestDifficulty":9.5,"blocksFound":1})"},
  };
  // Parsed objects compare without regard to key order.
  for (const auto& c : cases) EXPECT_EQ(c.got, nlohmann::json::parse(c.want)) << c.want;
}

}  // namespace
}  // namespace orefold::database
