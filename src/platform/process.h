// This process and the start of others: its id, its command-line arguments,
// and starting a program that runs on by itself. Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

namespace orefold::platform {

long CurrentProcessID();

// This process's command-line arguments without the program name.
Result<std::vector<std::string>> CommandLineArguments();

// Starts `program` with `arguments` (without the program name) and this
// process's environment with `extra_environment` set over it. The child shares
// standard output and error, inherits no other descriptor and starts with the
// default signal handling; nobody waits for it.
Status StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& extra_environment);

}  // namespace orefold::platform
