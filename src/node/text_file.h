// Reading the small text files a node keeps in its data directory (cookie,
// configuration file). Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/text.h"

namespace orefold::node {

// The whole file. The error is the system's text ("No such file or directory").
Result<std::string> ReadTextFile(const std::filesystem::path& path);

using util::TrimSpace;

}  // namespace orefold::node
