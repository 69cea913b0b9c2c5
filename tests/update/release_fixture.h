// TestRelease: a release to update to (a copy of the relaunch marker program,
// signed with a fresh test key), an installed "old" executable in a temporary
// directory, and update settings pointing at a local fakerelease feed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "support/fakerelease_process.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "update/settings.h"

namespace orefold::update {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TestRelease {
 public:
  static constexpr fs::perms kInstalledMode = fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec;

  TestRelease() {
    fs::create_directories(release_dir_ / "release");
    fs::create_directories(release_dir_ / "app");
    fs::copy_file(OREFOLD_RELAUNCH_MARKER, Asset());
    key_.SignFile(Asset(), Signature());
    std::ofstream(Installed()) << "#!/bin/sh\n# the installed build\n";
    fs::permissions(Installed(), kInstalledMode);
  }

  fs::path Asset() const { return release_dir_ / "release" / "Orefold-linux-amd64"; }
  fs::path Signature() const { return release_dir_ / "release" / "Orefold-linux-amd64.sig"; }
  fs::path Installed() const { return release_dir_ / "app" / "orefold"; }
  fs::path Marker() const { return release_dir_ / "relaunched.txt"; }

  // Starts a feed serving the signed release, with the options' switches.
  std::string StartFeed(testing::FakeReleaseOptions options = {}) {
    if (options.asset.empty()) options.asset = Asset();
    if (options.signature.empty()) options.signature = Signature();
    auto started = testing::FakeReleaseProcess::Start(options);
    if (!started) {
      ADD_FAILURE() << started.error().Message();
      return "";
    }
    feed_ = std::move(*started);
    return feed_->FeedURL();
  }

  // Settings as the build makes them, for the installed file and the local feed.
  Settings MakeSettings(const std::string& feed_url) const {
    Settings settings;
    settings.feed_url = feed_url;
    settings.owner = "orefold";
    settings.repository = "Orefold";
    settings.current_version = "1.0.0-beta";
    settings.asset_name = "Orefold-linux-amd64";
    settings.public_key_hex = key_.PublicHex();
    settings.executable = Installed();
    settings.arguments = {Marker().string(), "--headless"};
    return settings;
  }

  // The marker the relaunched program writes, once it is there (up to 20 s).
  std::string WaitForMarker() const {
    for (int i = 0; i < 1000 && !fs::exists(Marker()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ReadBytes(Marker());
  }

  std::string ExpectedMarker() const {
    return "arg " + Marker().string() + "\narg --headless\nafter-pid " +
           std::to_string(::getpid()) + "\n";
  }

  testing::TempDir release_dir_;
  testing::SigningKey key_;
  std::unique_ptr<testing::FakeReleaseProcess> feed_;
};

class ReleaseFixture : public ::testing::Test, public TestRelease {};

}  // namespace orefold::update
