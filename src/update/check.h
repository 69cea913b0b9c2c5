// Check: asks the release feed for the latest release and tells whether it is
// newer than this build and whether this platform's executable is among its
// files. Shares no state; may run on several threads at once.
#pragma once

#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>

#include "update/settings.h"

namespace orefold::update {

struct Info {
  bool Available = false;   // "available": a newer version exists
  std::string Current = {};      // "current": this build's version
  std::string Latest = {};       // "latest": the release's tag as published
  std::string Notes = {};        // "notes"
  std::string ReleaseURL = {};   // "releaseUrl": the release's web page
  std::string AssetURL = {};     // "assetUrl": empty when this platform's executable is absent
  std::string AssetName = {};    // "assetName"
  bool SelfApplies = false; // "selfApplies": this build can apply the update in place
  std::string Error = {};        // "error", left out when empty: why the check failed
};

void to_json(nlohmann::ordered_json& out, const Info& info);

// Never fails: a failure is reported in Info::Error with Available false.
// `stop` ends a running request early (the check then reports it cancelled).
Info Check(const Settings& settings, std::stop_token stop = {});

}  // namespace orefold::update
