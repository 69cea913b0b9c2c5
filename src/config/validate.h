// Validate: the check of a whole configuration that the user wants to save from
// the settings screen, before it replaces the live one. Only what the chosen
// mining mode needs is checked; this is also the one place where the payout
// address is checked against the coin's rules. Loading a file does not validate.
//
// Pure function on the caller's copy; safe from any thread.
#pragma once

#include "config/settings.h"
#include "util/error.h"

namespace orefold::config {

// Returns the first failing check as an error whose text the settings page
// shows. Changes one field: an empty MiningMode becomes "solo".
//
// Beyond the mode's own fields, Stratum.MaxLineSizeKB must be positive: a
// file edited by hand may still use 0 or less for "no limit", but the
// settings screen never saves an unbounded line buffer.
Status Validate(Settings& settings);

// The checks of Validate outside the mining settings (mode, stratum, proxy,
// node, mining, vardiff): the page's metrics, currency, explorer link and
// notifications. A save that leaves the mining settings as they are needs only
// these: a card of its own must not be refused for a mining field it never showed.
Status ValidateAppSettings(const Settings& settings);

}  // namespace orefold::config
