/*
 * Starts the fakerelease Python script as a child process and keeps the feed address it reports.
 * Start builds the object before launching, so the child can be stored in it at once and any early
 * return drops both. The script's first output line must be JSON with a "feed" string, which
 * becomes FeedURL().
 */
#include "support/fakerelease_process.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace orefold::testing {
namespace {

constexpr int kStartTimeoutMs = 15000;

std::vector<std::string> CommandLine(const FakeReleaseOptions& o) {
  std::vector<std::string> args = {"/usr/bin/python3", OREFOLD_FAKERELEASE_SCRIPT,
                                   "--tag", o.tag, "--asset-name", o.asset_name,
                                   "--feed-status", std::to_string(o.feed_status),
                                   "--download-status", std::to_string(o.download_status),
                                   "--slow-seconds", fmt::format("{}", o.slow_seconds)};
  // The signature flag is sent only when a file is given and no_signature is false, so
  // no_signature publishes none even with a file set. The boolean faults map to bare flags.
  if (!o.asset.empty()) args.insert(args.end(), {"--asset", o.asset});
  if (!o.signature.empty() && !o.no_signature) args.insert(args.end(), {"--signature", o.signature});
  if (o.bad_signature) args.push_back("--bad-signature");
  if (o.no_asset) args.push_back("--no-asset");
  if (o.truncate) args.push_back("--truncate");
  return args;
}

}  // namespace

Result<std::unique_ptr<FakeReleaseProcess>> FakeReleaseProcess::Start(
    const FakeReleaseOptions& options) {
  std::unique_ptr<FakeReleaseProcess> feed(new FakeReleaseProcess());
  auto child = ChildProcess::Start(CommandLine(options));
  if (!child) return std::unexpected(child.error());
  feed->child_ = std::move(*child);
  auto line = feed->child_->ReadLine(kStartTimeoutMs);
  if (!line) return Fail("fakerelease did not start", line.error());
  auto ready = nlohmann::json::parse(*line, nullptr, false);
  if (ready.is_discarded() || !ready.contains("feed")) return Fail("bad ready line: " + *line);
  feed->feed_url_ = ready["feed"].get<std::string>();
  return feed;
}

}  // namespace orefold::testing
