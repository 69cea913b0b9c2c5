/*
 * Tests the App's self-update path against a local release feed that update::TestRelease provides.
 * UseFeed starts the feed, builds updater settings from its address and a chosen current version,
 * and hands them to the App's updater. Each test then calls ApplyUpdate, CheckForUpdate or the
 * startup and page-load hooks, and checks the installed file's bytes, the relaunch marker, the
 * host's recorded calls and the events pushed to the page. Every refused or failed update must
 * leave the installed file as it was and the host uncalled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "appcore/app_fixture.h"
#include "update/release_fixture.h"

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;

class AppUpdateTest : public AppLifecycleTest, protected update::TestRelease {
 protected:
  // The App checks and applies against a local feed serving a signed release.
  void UseFeed(testing::FakeReleaseOptions feed = {}, std::string current = "1.0.0-beta") {
    // The feed is started first so its address can go into the settings; the current version is
    // overridden afterwards, which lets a case make the release look newer, equal or unknown.
    auto settings = MakeSettings(StartFeed(std::move(feed)));
    settings.current_version = std::move(current);
    app_.Updates().SetSettings(settings);
  }
};

TEST_F(AppUpdateTest, ApplyReplacesRelaunchesAndQuits) {
  UseFeed();
  ASSERT_TRUE(app_.Updates().ApplyUpdate());
  EXPECT_EQ(update::ReadBytes(Installed()), update::ReadBytes(Asset()));
  EXPECT_EQ(WaitForMarker(), ExpectedMarker());
  // A successful update ends with exactly one host call, Quit, and OnBeforeClose must then return
  // false so the close is not held back.
  EXPECT_EQ(host_->Calls(), std::vector<std::string>{"Quit"});
  EXPECT_FALSE(app_.OnBeforeClose()) << "the window closes for real";
}

TEST_F(AppUpdateTest, WithoutAHostTheProcessEndsThroughTheNormalShutdown) {
  UseFeed();  // the child is forked: it writes into this test's directory
  // EXPECT_EXIT runs the block in a forked child, and only exit code 0 passes; the std::exit(3)
  // after ApplyUpdate gives a returning ApplyUpdate a different code, so it fails.
  EXPECT_EXIT(
      {
        app_.SetHost(nullptr);
        app_.OnStartup();
        (void)app_.Updates().ApplyUpdate();
        std::exit(3);  // ApplyUpdate came back: the program would have kept running
      },
      ::testing::ExitedWithCode(0), "");
  // The log and the configuration file are read in the parent after the child has ended, from the
  // directory the child shares with the test.
  std::ifstream log(LogFile());
  const std::string text{std::istreambuf_iterator<char>(log), {}};
  EXPECT_NE(text.find("Orefold shutting down"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(ConfigFile())) << "the configuration was saved";
}

TEST_F(AppUpdateTest, ApplyRefusals) {
  struct Case {
    const char* name;
    testing::FakeReleaseOptions feed;
    std::string current;
    std::string error;  // "{feed}" stands for the feed's address
  };
  const Case cases[] = {
      {"up to date", {.tag = "v1.0.0-beta"}, "1.0.0-beta", "already up to date (1.0.0-beta)"},
      {"no executable",
       {.no_asset = true},
       "1.0.0-beta",
       "automatic update isn't available on this platform — download Orefold-linux-amd64 from "
       "{feed}/orefold/Orefold/releases/tag/v9.9.9"},
      {"feed refuses",
       {.feed_status = 403},
       "1.0.0-beta",
       "update check failed: github api: 403 Forbidden"},
      {"download missing", {.download_status = 404}, "dev", "download: 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseFeed(c.feed, c.current);
    std::string expected = c.error;
    // The 6 replaced characters are the length of "{feed}", so only the placeholder is swapped for
    // the running feed's address.
    if (auto at = expected.find("{feed}"); at != std::string::npos) {
      expected.replace(at, 6, feed_->FeedURL());
    }
    const Status applied = app_.Updates().ApplyUpdate();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().Message(), expected);
    // The installed file must still hold its original script after each refusal, so no case
    // touches it before failing.
    EXPECT_EQ(update::ReadBytes(Installed()), "#!/bin/sh\n# the installed build\n");
  }
  // Checked once after all cases, so no refusal in the table may have called Quit or any other
  // host method.
  EXPECT_TRUE(host_->Calls().empty()) << "a failed update keeps the program running";
}

TEST_F(AppUpdateTest, SecondApplyWhileOneRunsIsRefused) {
  // The bad signature makes the first apply fail in the end, and the two-second slow feed keeps it
  // busy long enough for the second call, made after 500 ms, to overlap it.
  UseFeed({.bad_signature = true, .slow_seconds = 2});
  auto first = std::async(std::launch::async, [this] { return app_.Updates().ApplyUpdate(); });
  std::this_thread::sleep_for(500ms);  // the first is downloading now
  const Status second = app_.Updates().ApplyUpdate();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "an update is already being applied");
  const Status first_result = first.get();
  ASSERT_FALSE(first_result);
  EXPECT_NE(first_result.error().Message().find("signature does not match"), std::string::npos);
  // Once the first has failed, the next attempt runs again.
  EXPECT_NE(app_.Updates().ApplyUpdate().error().Message(), "an update is already being applied");
}

TEST_F(AppUpdateTest, PageLoadAnnouncesANewerRelease) {
  UseFeed();
  app_.OnStartup();
  app_.OnDomReady();
  ASSERT_TRUE(Eventually([&] { return !host_->EventsNamed("update:available").empty(); }));
  const auto payload = *host_->EventsNamed("update:available").front().payload;
  EXPECT_EQ(payload["latest"], "v9.9.9");
  EXPECT_EQ(payload["available"], true);
  // selfApplies is expected to be true because this feed serves an executable asset, unlike the
  // "no executable" refusal case.
  EXPECT_EQ(payload["selfApplies"], true);
  EXPECT_FALSE(payload.contains("error"));
  app_.OnShutdown();
}

TEST_F(AppUpdateTest, PageLoadIsQuietWhenUpToDate) {
  UseFeed({}, "v9.9.9");
  app_.OnStartup();
  app_.OnDomReady();
  // The sleep gives the check time to finish, and OnShutdown comes before the assertion so that no
  // late event can arrive after it.
  std::this_thread::sleep_for(1s);  // a local check takes milliseconds
  app_.OnShutdown();
  EXPECT_TRUE(host_->EventsNamed("update:available").empty());
}

TEST_F(AppUpdateTest, VersionAndCheckForThePage) {
  UseFeed();
  // GetVersion reports "dev" even though the settings say 1.0.0-beta; CheckForUpdate reports the
  // settings' version as Current.
  EXPECT_EQ(app_.Updates().GetVersion(), "dev");
  const update::Info info = app_.Updates().CheckForUpdate();
  EXPECT_TRUE(info.Available);
  EXPECT_EQ(info.Current, "1.0.0-beta");
}

}  // namespace
}  // namespace orefold::appcore
