#include "update/version_compare.h"

#include <gtest/gtest.h>

namespace orefold::update {
namespace {

TEST(VersionCompareTest, NewerRelease) {
  struct Case {
    const char* current;
    const char* tag;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.0-beta", "v1.0.0", true},  // a pre-release is lower than its release
      {"1.0.0-beta", "v1.0.0-beta", false},
      {"1.0.0-beta", "1.0.0-beta", false},  // the tag without its "v"
      {"dev", "v0.0.1", true},              // development builds take any release
      {"dev", "release-7", true},
      {"1.0.0-beta", "release-7", true},  // not a version: the texts differ
      {"release-7", "vrelease-7", false},  // one leading "v" dropped from each
      {"1.2.3", "v1.2.3+build.5", false},  // build metadata does not count
      {"1.2.3", "v1.10.0", true},           // numbers, not text
      {"1.10.0", "v1.9.9", false},
      {"1.2", "v1.2.0", false},  // a missing patch counts as 0
      {"1", "v1.0.1", true},
      {"1.0.0-alpha", "v1.0.0-alpha.1", true},  // longer pre-release ranks higher
      {"1.0.0-alpha.1", "v1.0.0-alpha.beta", true},  // numeric below alphanumeric
      {"1.0.0-beta.2", "v1.0.0-beta.11", true},
      {"1.0.0-rc.1", "v1.0.0-beta.11", false},
      {" 2.0.0 ", "v2.0.0", false},  // surrounding white space
      {"99999999999999999999.0.0", "v100000000000000000000.0.0", true},
      {"1.0.0", "v01.0.0", true},  // leading zero: not a version, texts differ
      {"1.0.0", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewer(c.current, c.tag), c.newer) << c.current << " -> " << c.tag;
  }
}

TEST(VersionCompareTest, CanonicalForm) {
  struct Case {
    const char* text;
    const char* canonical;  // "" for none
  };
  const Case cases[] = {
      {"1.0.0-beta", "v1.0.0-beta"}, {"v1", "v1.0.0"},         {"v1.2", "v1.2.0"},
      {"1.2.3+meta", "v1.2.3"},      {"1.2.3-rc.1+m", "v1.2.3-rc.1"}, {"  v3.4.5\n", "v3.4.5"},
      {"", ""},                      {"   ", ""},               {"v1.2-beta", ""},
      {"1-beta", ""},                {"1.2.3-", ""},            {"1.2.3-01", ""},
      {"1.2.3-a..b", ""},            {"1.2.3+", ""},            {"1.2.3.4", ""},
      {"vv1.2.3", ""},               {"1.2.3-beta_1", ""},      {"01.2.3", ""},
  };
  for (const Case& c : cases) {
    const auto form = Canonical(c.text);
    EXPECT_EQ(form ? form->Text() : "", c.canonical) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace orefold::update
