// JSON form of the settings: keys in field order, empty optional keys left out,
// and reading over existing values (absent keys keep them, unknown keys are ignored).
#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"
#include "util/error.h"

namespace orefold::config {

// Indented by two spaces per level. Fails only on text that is not valid UTF-8.
Result<std::string> ToJSON(const Settings& settings);

// Parses `text` over `settings`; on failure `settings` may be partly updated.
Status FromJSON(std::string_view text, Settings& settings);

// Whether two configurations have the same mining settings: the mode and the
// node, stratum, mining, vardiff and proxy sections.
bool SameMiningSettings(const Settings& a, const Settings& b);

}  // namespace orefold::config
