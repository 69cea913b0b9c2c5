/*
 * Builds the latest-release address from the feed settings, fetches and parses it, and fills an
 * Info that reports success and failure alike. Check copies the release fields, picks this
 * platform's asset by exact name, and sets SelfApplies and Available from what was found; to_json
 * writes Info under the keys the header lists.
 */
#include "update/check.h"

#include "update/http_get.h"
#include "update/release.h"
#include "update/version_compare.h"

namespace orefold::update {
namespace {

std::string LatestReleaseURL(const Settings& settings) {
  std::string base = settings.feed_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes are stripped first, so a feed address ending in '/' does not produce
  // "//repos".
  return base + "/repos/" + settings.owner + "/" + settings.repository + "/releases/latest";
}

Result<Release> FetchLatestRelease(const Settings& settings, std::stop_token stop) {
  if (settings.feed_url.empty()) return Fail("no release feed configured");
  std::string body;
  const GetRequest request{
      .url = LatestReleaseURL(settings),
      .headers = {"Accept: application/vnd.github+json", "User-Agent: Orefold-updater"},
      .timeout = settings.feed_timeout,
      .max_bytes = settings.max_feed_bytes};
  auto response = Get(
      request, [&body](std::string_view piece) { return body.append(piece), true; },
      std::move(stop));
  if (!response) return std::unexpected(response.error());
  // Other statuses deliver no body, so the status line is all this error can report.
  if (response->status != 200) return Fail("github api: " + response->status_text);
  return ParseRelease(body);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const Info& info) {
  out = {{"available", info.Available},   {"current", info.Current},
         {"latest", info.Latest},         {"notes", info.Notes},
         {"releaseUrl", info.ReleaseURL}, {"assetUrl", info.AssetURL},
         {"assetName", info.AssetName},   {"selfApplies", info.SelfApplies}};
  // Written only on failure, so a successful check has no error key at all.
  if (!info.Error.empty()) out["error"] = info.Error;
}

Info Check(const Settings& settings, std::stop_token stop) {
  Info info{.Current = settings.current_version};
  auto release = FetchLatestRelease(settings, std::move(stop));
  if (!release) {
    info.Error = release.error().Message();
    return info;
  }
  info.Latest = release->TagName;
  info.Notes = release->Body;
  info.ReleaseURL = release->HTMLURL;
  if (auto asset = FindAsset(*release, settings.asset_name)) {
    info.AssetName = asset->Name;
    info.AssetURL = asset->URL;
  }
  // Applying needs the executable, a key to check its signature and the place to put it.
  info.SelfApplies = !info.AssetName.empty() && !info.AssetURL.empty() &&
                     !settings.public_key_hex.empty() && settings.executable.has_value();
  // Compared even when no asset was found, so Available can be true while SelfApplies is false.
  info.Available = IsNewer(info.Current, info.Latest);
  return info;
}

}  // namespace orefold::update
