/*
 * Works out the web view's data directory beside the resolved executable and creates it. Any
 * failure gives an empty path.
 */
#include "shell/data_directory.h"

#include <system_error>

namespace orefold::shell {

namespace fs = std::filesystem;

std::filesystem::path WebViewDataDirectory(const fs::path& executable) {
  if (executable.empty()) return {};
  std::error_code ec;
  fs::path resolved = fs::canonical(executable, ec);
  // If resolving fails, the path is used as given.
  if (ec) resolved = executable;
  const fs::path dir = resolved.parent_path() / "data" / "webview2";
  const bool created = fs::create_directories(dir, ec);
  // Also fails when the path exists but is not a directory.
  if (ec || !fs::is_directory(dir, ec)) return {};
  // Permissions are set only on a directory this call created; an existing one keeps its mode.
  if (created) {
    constexpr auto kMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir, kMode, ec);
  }
  return dir;
}

}  // namespace orefold::shell
