// Apply and Relaunch: download this platform's executable from a release,
// check its signature, put it in place of the running one, and start it.
// Apply blocks for the download; two Apply calls must not run at once (the
// application refuses a second one).
#pragma once

#include <stop_token>
#include <string>

#include "update/settings.h"
#include "util/error.h"

namespace orefold::update {

// Name of the download while it is checked, in the executable's directory.
inline constexpr const char* kDownloadName = ".orefold-update.download";

// Downloads `asset_url` and its signature (the same address with ".sig"
// appended), checks it against the built-in key and replaces the executable.
// On any failure the installed executable is left as it was.
Status Apply(const Settings& settings, const std::string& asset_url, std::stop_token stop = {});

// Starts the executable recorded at start-up with the same arguments and
// OREFOLD_RELAUNCH_AFTER_PID set to this process's id; does not wait for it.
Status Relaunch(const Settings& settings);

}  // namespace orefold::update
