/*
 * Checks that ExplorerLink fills every {hash} and {height} placeholder in a template, leaves a
 * template without them unchanged and gives an empty link for an empty template.
 */
#include "appcore/explorer_link.h"

#include <gtest/gtest.h>

namespace orefold::appcore {
namespace {

TEST(ExplorerLinkTest, FillsHashAndHeight) {
  const struct {
    const char* url_template;
    const char* want;
  } cases[] = {
      {"", ""},
      {"https://x.test/block/{hash}", "https://x.test/block/00ab"},
      {"https://x.test/h/{height}?b={hash}&again={hash}",
       "https://x.test/h/840000?b=00ab&again=00ab"},
      {"https://x.test/latest", "https://x.test/latest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExplorerLink(c.url_template, "00ab", 840000), c.want) << c.url_template;
  }
}

}  // namespace
}  // namespace orefold::appcore
