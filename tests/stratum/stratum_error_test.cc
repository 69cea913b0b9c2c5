/*
 * Checks that each stratum error builder gives the expected code and message. MakeError maps an
 * ErrorKind to its code and text and appends any detail after a prefix. InvalidCoinbaseHex reports
 * the hex lengths of the parts and their sum. AuthorizeHookRejected uses a default text for an
 * empty reason, and JobNotFound quotes and escapes the id and lists the available ids.
 */
#include "stratum/stratum_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orefold::stratum {
namespace {

TEST(StratumErrorTest, TableTextsAndCodes) {
  const std::vector<std::string> available{"1b", "1c"};
  const struct {
    wire::StratumError error;
    int code;
    const char* message;
  } cases[] = {
      {MakeError(ErrorKind::kUnknownMethod), 20, "unknown method"},
      {MakeError(ErrorKind::kDuplicateShare), 22, "duplicate share"},
      {MakeError(ErrorKind::kNotAuthorized), 24, "not authorized"},
      {MakeError(ErrorKind::kNotSubscribed), 25, "not subscribed"},
      {MakeError(ErrorKind::kUpstreamUnavailable, "dial: refused"), 20,
       "upstream unavailable: dial: refused"},
      {MakeError(ErrorKind::kBuildHeader, "invalid nonce length: got 3 bytes, want 4"), 20,
       "build header: invalid nonce length: got 3 bytes, want 4"},
      {InvalidCoinbaseHex("aa", "0011", "123", "bb", "odd"), 20,
       "invalid coinbase hex (cb1=2 en1=4 en2=3 cb2=2 total=11): odd"},
      {AuthorizeHookRejected(""), 24, "authorization rejected by upstream pool"},
      {AuthorizeHookRejected("banned"), 24, "banned"},
      {JobNotFound("z\"z\n", {}), 21, "job not found: \"z\\\"z\\n\" (available: [])"},
      {JobNotFound("1a", available), 21, "job not found: \"1a\" (available: [1b 1c])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code, c.code) << c.message;
    EXPECT_EQ(c.error.message, c.message);
  }
  // Text() puts "stratum error", the code and the message together in one string.
  EXPECT_EQ(MakeError(ErrorKind::kDuplicateShare).Text(), "stratum error 22: duplicate share");
}

}  // namespace
}  // namespace orefold::stratum
