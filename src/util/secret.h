// Secrets drawn for the page: the per-launch token and the LAN page key. Both
// come from the OS random source and are compared without leaking, through
// timing, where a guess first differs.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace orefold::util {

// 256 bits from the OS random source, as 64 lower-case hex digits.
// `what` names the secret in the error ("no random bytes for the page key").
Result<std::string> NewSecret(std::string_view what);

// Constant-time comparison: the time taken does not depend on where they differ.
// An empty `expected` matches nothing.
bool SecretMatches(std::string_view expected, std::string_view offered);

}  // namespace orefold::util
