// FakeReleaseProcess: runs tools/fakerelease/fakerelease.py (a local release
// feed serving the latest-release record, the executable and its signature)
// as a child process for a test. Ends it when destroyed. One owner.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"
#include "util/error.h"

namespace orefold::testing {

struct FakeReleaseOptions {
  std::string asset = {};      // file served as the executable; empty: none
  std::string signature = {};  // file served as "<asset name>.sig"; empty: none
  std::string tag = "v9.9.9";
  std::string asset_name = "Orefold-linux-amd64";
  int feed_status = 200;
  int download_status = 200;
  bool no_signature = false;  // publish no signature even when one is given
  bool bad_signature = false;
  bool no_asset = false;
  bool truncate = false;
  double slow_seconds = 0;  // spread the executable's download over this time
};

class FakeReleaseProcess {
 public:
  // Starts fakerelease on a free loopback port and waits (up to 15 s) for its ready line.
  static Result<std::unique_ptr<FakeReleaseProcess>> Start(const FakeReleaseOptions& options);

  // "http://127.0.0.1:N": the feed's base address.
  const std::string& FeedURL() const { return feed_url_; }

 private:
  FakeReleaseProcess() = default;

  std::unique_ptr<ChildProcess> child_;
  std::string feed_url_;
};

}  // namespace orefold::testing
