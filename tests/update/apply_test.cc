/*
 * Tests Apply, which downloads the release asset that Check found, checks its signature and puts
 * it in place of the installed executable. Each test starts a local feed through the fixture and
 * runs Check first, so Apply gets a real asset URL. Failure cases check the error message, then
 * check that the installed file keeps its bytes and mode. They also check that neither the
 * download nor an aside copy is left behind. The rename hook in Settings injects failures into the
 * move and the rollback.
 */
#include "update/apply.h"

#include <gtest/gtest.h>

#include "update/check.h"
#include "update/replace.h"
#include "update/release_fixture.h"

namespace orefold::update {
namespace {

class ApplyTest : public ReleaseFixture {
 protected:
  // Checks the feed and applies what it offers.
  Status CheckAndApply(const Settings& settings) {
    // EXPECT rather than ASSERT, so Apply still runs and its own result is checked.
    const Info info = Check(settings);
    EXPECT_EQ(info.Error, "");
    return Apply(settings, info.AssetURL);
  }

  void ExpectInstalledUntouched() {
    EXPECT_EQ(ReadBytes(Installed()), "#!/bin/sh\n# the installed build\n");
    EXPECT_EQ(fs::status(Installed()).permissions(), kInstalledMode);
    EXPECT_FALSE(fs::exists(release_dir_ / "app" / kDownloadName)) << "the download is removed";
    EXPECT_FALSE(fs::exists(AsidePath(Installed())));
  }
};

TEST_F(ApplyTest, SignedReleaseReplacesTheExecutableAndRelaunchesIt) {
  const Settings settings = MakeSettings(StartFeed());
  ASSERT_TRUE(CheckAndApply(settings));
  EXPECT_EQ(ReadBytes(Installed()), ReadBytes(Asset()));
  EXPECT_EQ(fs::status(Installed()).permissions(), kInstalledMode) << "the file mode is kept";
  EXPECT_FALSE(fs::exists(release_dir_ / "app" / kDownloadName));
  EXPECT_FALSE(fs::exists(AsidePath(Installed())));

  ASSERT_TRUE(Relaunch(settings));
  EXPECT_EQ(WaitForMarker(), ExpectedMarker());
}

TEST_F(ApplyTest, RefusedDownloadsLeaveTheExecutableUntouched) {
  struct Case {
    const char* name;
    testing::FakeReleaseOptions feed;
    std::string error;  // what the message contains
    // 256u << 20 is 268435456 bytes (256 MiB). Only the size-cap case lowers it, to 1000.
    std::size_t max_bytes = 256u << 20;
    // Only emptiness is read: an empty key clears the build's public key below.
    std::string key = "test key";
  };
  // A copy of the asset with extra bytes appended, so its content differs from what the asset's
  // signature covers.
  const fs::path unsigned_asset = release_dir_ / "release" / "unsigned";
  fs::copy_file(Asset(), unsigned_asset);
  std::ofstream(unsigned_asset, std::ios::app) << "tampered";
  // Messages are matched as substrings. The truncated case checks only the prefix with the feed
  // address, because the port changes from run to run.
  const Case cases[] = {
      {"wrong signature", {.bad_signature = true}, "update refused: the signature does not match"},
      {"signature of other bytes", {.asset = unsigned_asset}, "the signature does not match"},
      {"no signature published", {.no_signature = true},
       "update refused: no signature is published for it (404 Not Found)"},
      {"download not found", {.download_status = 404}, "download: 404 Not Found"},
      {"truncated download", {.truncate = true}, "get http://127.0.0.1:"},
      {"download over the size cap", {}, "body larger than 1000 bytes", 1000},
      {"no key in this build", {}, "update refused: this build has no key", 256u << 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = MakeSettings(StartFeed(c.feed));
    settings.max_download_bytes = c.max_bytes;
    if (c.key.empty()) settings.public_key_hex.clear();
    const Status applied = CheckAndApply(settings);
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().Message().find(c.error), std::string::npos)
        << applied.error().Message();
    ExpectInstalledUntouched();
  }
}

TEST_F(ApplyTest, SlowDownloadTimesOut) {
  Settings settings = MakeSettings(StartFeed({.slow_seconds = 10}));
  // 500 ms is far below the feed's 10 s spread, so the download must time out.
  settings.download_timeout = std::chrono::milliseconds(500);
  const Status applied = CheckAndApply(settings);
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().Message().find("timed out"), std::string::npos)
      << applied.error().Message();
  ExpectInstalledUntouched();
}

TEST_F(ApplyTest, FailedMoveRollsBack) {
  Settings settings = MakeSettings(StartFeed());
  const fs::path download = release_dir_ / "app" / kDownloadName;
  // Only the move of the download into place fails. Moving the installed file aside and back uses
  // the real rename, so the rollback succeeds and the old file returns.
  settings.rename = [download](const fs::path& from, const fs::path& to) {
    if (from == download) return std::make_error_code(std::errc::permission_denied);
    std::error_code error;
    fs::rename(from, to, error);
    return error;
  };
  const Status applied = CheckAndApply(settings);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(),
            "apply update: move the new executable in place: Permission denied");
  ExpectInstalledUntouched();
}

TEST_F(ApplyTest, FailedRollbackSaysSoAndKeepsTheOldFileAside) {
  Settings settings = MakeSettings(StartFeed());
  const fs::path installed = Installed();
  // The reverse setup: moving the installed file aside succeeds, but the move in and the move back
  // both fail. The old build therefore stays at the aside path, as checked below.
  settings.rename = [installed](const fs::path& from, const fs::path& to) {
    if (from == installed) {  // only moving the installed file aside works
      std::error_code error;
      fs::rename(from, to, error);
      return error;
    }
    return std::make_error_code(std::errc::io_error);
  };
  const Status applied = CheckAndApply(settings);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(),
            "apply failed and rollback failed: move the new executable in place: Input/output "
            "error (rollback: Input/output error)");
  EXPECT_EQ(ReadBytes(AsidePath(Installed())), "#!/bin/sh\n# the installed build\n");
}

TEST_F(ApplyTest, NothingToDownload) {
  // Both the feed and the asset URL are empty, and Apply refuses the empty asset URL with its own
  // message.
  const Settings settings = MakeSettings("");
  EXPECT_EQ(Apply(settings, "").error().Message(), "no downloadable asset for this platform");
}

}  // namespace
}  // namespace orefold::update
