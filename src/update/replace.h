// Puts a new executable in place of the installed one with a way back: the old
// file is moved aside, the new one moved in, and the old one moved back when
// that fails. Not safe for two callers on the same file at once.
#pragma once

#include <filesystem>

#include "update/settings.h"
#include "util/error.h"

namespace orefold::update {

// The name the installed file has while it is moved aside: "<name>.old" beside it.
std::filesystem::path AsidePath(const std::filesystem::path& installed);

// Moves `fresh` (in the same directory) over `installed`, giving it the
// installed file's mode. Either the new file is in place, or the installed
// one is back where it was, or both moves failed and the error says so.
Status ReplaceExecutable(const std::filesystem::path& installed,
                         const std::filesystem::path& fresh, const RenameFile& rename);

}  // namespace orefold::update
