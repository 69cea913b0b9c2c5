// The release record of the feed: the latest release of one repository with
// its tag, notes, page and downloadable files. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace orefold::update {

struct Asset {
  std::string Name;  // "name"
  std::string URL;   // "browser_download_url"
};

struct Release {
  std::string TagName;  // "tag_name"
  std::string HTMLURL;  // "html_url"
  std::string Body;     // "body"
  std::vector<Asset> Assets;  // "assets"
};

// Decodes the feed's JSON; other keys are ignored, absent or null ones stay
// empty, a key of the wrong type fails.
Result<Release> ParseRelease(std::string_view json);

// The first asset named exactly `name` (case-sensitive).
std::optional<Asset> FindAsset(const Release& release, std::string_view name);

}  // namespace orefold::update
