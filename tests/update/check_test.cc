/*
 * Tests the release check and its helpers against a local feed. The table cases vary the feed's
 * tag, asset, asset name and status against a fixed current version, and check each field of the
 * returned Info. Other tests cover builds that cannot apply an update themselves and feed failures
 * reported in Info.Error. They also cover Info's JSON form, the URL rule in CheckURL, and
 * ParseRelease's key and type checks.
 */
#include "update/check.h"

#include <gtest/gtest.h>

#include "update/http_get.h"
#include "update/release.h"
#include "update/release_fixture.h"

namespace orefold::update {
namespace {

using CheckTest = ReleaseFixture;

TEST_F(CheckTest, FeedSwitches) {
  struct Case {
    const char* name;
    testing::FakeReleaseOptions feed;
    std::string current;
    bool available;
    bool self_applies;
    std::string error;
  };
  // The default feed tag "v9.9.9" is newer than "1.0.0-beta". A tag of "v1.0.0-beta" counts as the
  // same release despite the leading v.
  const Case cases[] = {
      {"newer release", {}, "1.0.0-beta", true, true, ""},
      {"same release", {.tag = "v1.0.0-beta"}, "1.0.0-beta", false, true, ""},
      {"no executable for this platform", {.no_asset = true}, "1.0.0-beta", true, false, ""},
      {"executable of another platform", {.asset_name = "Orefold-windows-amd64.exe"}, "1.0.0-beta",
       true, false, ""},
      {"feed refuses", {.feed_status = 403}, "1.0.0-beta", false, false, "github api: 403 Forbidden"},
      {"no such repository", {.feed_status = 404}, "1.0.0-beta", false, false,
       "github api: 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = MakeSettings(StartFeed(c.feed));
    settings.current_version = c.current;
    const Info info = Check(settings);
    EXPECT_EQ(info.Error, c.error);
    EXPECT_EQ(info.Available, c.available);
    EXPECT_EQ(info.SelfApplies, c.self_applies);
    EXPECT_EQ(info.Current, c.current);
    // When an error is expected, the release fields are not checked.
    if (!c.error.empty()) continue;
    EXPECT_EQ(info.Latest, c.feed.tag);
    EXPECT_EQ(info.Notes, "Fixes and improvements.");
    EXPECT_EQ(info.ReleaseURL, feed_->FeedURL() + "/orefold/Orefold/releases/tag/" + c.feed.tag);
    // AssetName is the Linux asset only when the update self-applies, and empty otherwise. The
    // next test shows a matching asset that is named yet still does not self-apply.
    EXPECT_EQ(info.AssetName, c.self_applies ? "Orefold-linux-amd64" : "");
    EXPECT_EQ(info.AssetURL.empty(), !c.self_applies);
  }
}

TEST_F(CheckTest, ABuildThatCannotApplyTheUpdateDoesNotOfferIt) {
  Settings no_key = MakeSettings(StartFeed());
  no_key.public_key_hex.clear();
  // With a matching asset but no key, the update is still reported as available and named, yet
  // SelfApplies is false.
  const Info unsigned_build = Check(no_key);
  EXPECT_TRUE(unsigned_build.Available);
  EXPECT_EQ(unsigned_build.AssetName, "Orefold-linux-amd64");
  EXPECT_FALSE(unsigned_build.SelfApplies);

  // Reuses the feed started above.
  Settings no_executable = MakeSettings(feed_->FeedURL());
  // executable holds a Result, so assigning Fail makes it an error: a build that does not know its
  // own path.
  no_executable.executable = Fail("executable path not recorded");
  EXPECT_FALSE(Check(no_executable).SelfApplies);
}

TEST_F(CheckTest, FeedFailuresAreReportedNotThrown) {
  Settings capped = MakeSettings(StartFeed());
  // 64 bytes is smaller than the feed's release record, so the read fails with the cap in the
  // message.
  capped.max_feed_bytes = 64;
  EXPECT_NE(Check(capped).Error.find("body larger than 64 bytes"), std::string::npos);

  Settings no_feed = MakeSettings("");
  EXPECT_EQ(Check(no_feed).Error, "no release feed configured");

  // A non-loopback address over plain http. The message shows the full request URL built from this
  // base.
  Settings public_http = MakeSettings("http://192.0.2.1");
  EXPECT_EQ(Check(public_http).Error,
            "refusing http://192.0.2.1/repos/orefold/Orefold/releases/latest: only https, or http "
            "to this computer");
}

TEST(InfoJSONTest, KeysAndErrorLeftOutWhenEmpty) {
  // ordered_json keeps keys in the order the conversion writes them. With Error empty, no "error"
  // key appears.
  nlohmann::ordered_json json = Info{.Available = true, .Current = "dev", .Latest = "v2"};
  EXPECT_EQ(json.dump(),
            R"({"available":true,"current":"dev","latest":"v2","notes":"","releaseUrl":"",)"
            R"("assetUrl":"","assetName":"","selfApplies":false})");
  json = Info{.Error = "github api: 403 Forbidden"};
  EXPECT_EQ(json["error"], "github api: 403 Forbidden");
}

TEST(CheckURLTest, HttpsOrLoopbackOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://releases.example.org/x", true}, {"http://127.0.0.1:8080/x", true},
      {"http://127.45.0.9/x", true},            {"http://localhost:1/x", true},
      {"http://[::1]:9/x", true},               {"http://example.org/x", false},
      {"http://10.0.0.1/x", false},             {"http://127.0.0.1.example.org/x", false},
      {"ftp://127.0.0.1/x", false},             {"file:///etc/passwd", false},
      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckURL(c.url).has_value(), c.allowed) << c.url;
}

TEST(ReleaseParseTest, KeysAndTypes) {
  // A null "body" reads as an empty string, and asset "b", which has no download URL or size, is
  // still accepted.
  auto release = ParseRelease(
      R"({"tag_name":"v2","html_url":"h","body":null,"draft":false,)"
      R"("assets":[{"name":"a","browser_download_url":"u","size":3},{"name":"b"}]})");
  ASSERT_TRUE(release) << release.error().Message();
  EXPECT_EQ(release->TagName, "v2");
  EXPECT_EQ(release->Body, "");
  ASSERT_EQ(release->Assets.size(), 2u);
  EXPECT_EQ(FindAsset(*release, "a")->URL, "u");
  // Asset names match case-sensitively.
  EXPECT_FALSE(FindAsset(*release, "A"));

  // Each input is refused: empty text, an array at the top level, a numeric tag, assets as an
  // object, a numeric asset name, and an asset that is not an object.
  for (const char* bad : {"", "[]", R"({"tag_name":7})", R"({"assets":{}})",
                          R"({"assets":[{"name":1}]})", R"({"assets":["a"]})"}) {
    EXPECT_FALSE(ParseRelease(bad)) << bad;
  }
}

}  // namespace
}  // namespace orefold::update
