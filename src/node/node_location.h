// Where a coin's full node keeps its files on this computer: a data directory
// under the user's application-data folder ("%APPDATA%\Bitcoin" on Windows,
// "$HOME/.bitcoin" elsewhere) holding the cookie and the configuration file.
// Only the coins whose nodes have a known location are in the table.
// Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orefold::node {

// Moves the application-data folder, e.g. to a test's temporary directory.
inline constexpr const char* kAppDataEnv = "OREFOLD_APPDATA";

// OREFOLD_APPDATA when set and not empty, else APPDATA on Windows and HOME
// elsewhere; empty when that is unset too.
std::filesystem::path AppDataFolder();

struct NodeFiles {
  std::filesystem::path data_dir;
  std::filesystem::path config_file;
};

// The node files of `coin_id` under `app_data`; nullopt when the coin's node
// has no known location or `app_data` is empty.
std::optional<NodeFiles> LocateNode(std::string_view coin_id,
                                    const std::filesystem::path& app_data);

// The cookie of the node running `network` ("main", "test", "regtest",
// "signet", "testnet4"): a test network writes it into its own subdirectory.
// An unknown network name is not used as a path; its cookie is looked for in
// the data directory itself.
std::filesystem::path CookieFile(const std::filesystem::path& data_dir, std::string_view network);

}  // namespace orefold::node
