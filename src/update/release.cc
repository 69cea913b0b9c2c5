/*
 * Decodes the feed's JSON without exceptions: ParseRelease checks that the document is an object,
 * reads three text fields through ReadText, then each asset through ReadAssets and ReadAsset, and
 * returns the first error met. FindAsset scans the decoded assets in feed order.
 */
#include "update/release.h"

#include <nlohmann/json.hpp>

namespace orefold::update {
namespace {

using nlohmann::json;

// `object[key]` as text into `out`; absent or null leaves it empty.
Status ReadText(const json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  // Absent and null are both taken as empty, so a release without notes still decodes.
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) return Fail(std::string("decode release: \"") + key + "\" is not text");
  out = found->get<std::string>();
  return {};
}

Result<Asset> ReadAsset(const json& item) {
  if (!item.is_object()) return Fail("decode release: an asset is not an object");
  Asset asset;
  if (auto s = ReadText(item, "name", asset.Name); !s) return std::unexpected(s.error());
  if (auto s = ReadText(item, "browser_download_url", asset.URL); !s)
    return std::unexpected(s.error());
  return asset;
}

Status ReadAssets(const json& object, std::vector<Asset>& out) {
  const auto found = object.find("assets");
  // A missing or null list leaves Assets empty, and Check then finds no asset.
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_array()) return Fail("decode release: \"assets\" is not a list");
  for (const json& item : *found) {
    auto asset = ReadAsset(item);
    // One malformed asset fails the whole release; none of the assets are kept.
    if (!asset) return std::unexpected(asset.error());
    out.push_back(std::move(*asset));
  }
  return {};
}

}  // namespace

Result<Release> ParseRelease(std::string_view text) {
  // With exceptions off, bad input yields a discarded value rather than a throw.
  const json object = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded()) return Fail("decode release: not valid JSON");
  if (!object.is_object()) return Fail("decode release: not a JSON object");
  Release release;
  for (auto [key, field] : {std::pair{"tag_name", &release.TagName},
                            std::pair{"html_url", &release.HTMLURL}, std::pair{"body", &release.Body}}) {
    if (auto s = ReadText(object, key, *field); !s) return std::unexpected(s.error());
  }
  if (auto s = ReadAssets(object, release.Assets); !s) return std::unexpected(s.error());
  return release;
}

std::optional<Asset> FindAsset(const Release& release, std::string_view name) {
  for (const Asset& asset : release.Assets) {
    // Returns a copy of the first match, so duplicate names resolve to the earlier entry.
    if (asset.Name == name) return asset;
  }
  return std::nullopt;
}

}  // namespace orefold::update
