// Where the web view keeps its own data (cookies, storage, caches): the
// directory "data/webview2" beside the program, links resolved. Stateless.
#pragma once

#include <filesystem>

namespace orefold::shell {

// "<directory of the resolved executable>/data/webview2", created with its
// parents (mode 0755). Empty when it cannot be created, so that the web view
// falls back to its own default location. A link that cannot be resolved is
// used as it is.
std::filesystem::path WebViewDataDirectory(const std::filesystem::path& executable);

}  // namespace orefold::shell
