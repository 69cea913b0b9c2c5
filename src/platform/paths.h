// Operating-system paths: the running executable. Stateless; safe from any thread.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace orefold::platform {

// The running executable's path as the system reports it (links not resolved).
Result<std::filesystem::path> ExecutablePath();

}  // namespace orefold::platform
