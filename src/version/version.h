// The build's version text: "dev" for development builds, set by the release build.
#pragma once

#include <string_view>

namespace orefold::version {

inline constexpr std::string_view Version = OREFOLD_VERSION_TEXT;

}  // namespace orefold::version
