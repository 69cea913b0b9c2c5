/*
 * Maps a coin id to its node's data directory and configuration file, and a network name to its
 * cookie path. AppDataFolder picks the base folder from the environment. LocateNode joins that
 * folder with the platform's directory name from a fixed table, and CookieFile adds the network's
 * subdirectory. Nothing is checked on disk.
 */
#include "node/node_location.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace orefold::node {
namespace {

struct Location {
  std::string_view coin_id;
  std::string_view windows_dir;  // under %APPDATA%
  std::string_view home_dir;     // under $HOME
  std::string_view config_file;
};

// Several coins share ".bitcoin" and "bitcoin.conf". Ids are compared exactly, so case matters,
// and the first matching row is used.
constexpr std::array<Location, 5> kLocations = {{
    {"btc", "Bitcoin", ".bitcoin", "bitcoin.conf"},
    {"bch", "Bitcoin Cash", ".bitcoin", "bitcoin.conf"},
    {"dgb", "DigiByte", ".digibyte", "digibyte.conf"},
    {"bc2", "Bitcoin", ".bitcoin", "bitcoin.conf"},
    {"xec", "Bitcoin ABC", ".bitcoin", "bitcoin.conf"},
}};

#ifdef _WIN32
constexpr const char* kSystemAppDataEnv = "APPDATA";
std::string_view DataDirName(const Location& location) {
  return location.windows_dir;
}
#else
constexpr const char* kSystemAppDataEnv = "HOME";
std::string_view DataDirName(const Location& location) {
  return location.home_dir;
}
#endif

std::filesystem::path EnvPath(const char* name) {
  // An unset variable gives an empty path, and so does one that is set but empty.
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::filesystem::path AppDataFolder() {
  // An empty override falls through to the system variable.
  if (auto folder = EnvPath(kAppDataEnv); !folder.empty()) return folder;
  return EnvPath(kSystemAppDataEnv);
}

std::optional<NodeFiles> LocateNode(std::string_view coin_id,
                                    const std::filesystem::path& app_data) {
  const auto found = std::ranges::find(kLocations, coin_id, &Location::coin_id);
  if (found == kLocations.end() || app_data.empty()) return std::nullopt;
  const std::filesystem::path data_dir = app_data / DataDirName(*found);
  return NodeFiles{data_dir, data_dir / found->config_file};
}

std::filesystem::path CookieFile(const std::filesystem::path& data_dir, std::string_view network) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSubdirs = {
      {{"test", "testnet3"},
       {"regtest", "regtest"},
       {"signet", "signet"},
       {"testnet4", "testnet4"}}};
  const auto found =
      std::ranges::find(kSubdirs, network, &std::pair<std::string_view, std::string_view>::first);
  // "main" and any unknown name end here. For example, "test" gives data_dir/testnet3/.cookie,
  // while "main" gives data_dir/.cookie.
  if (found == kSubdirs.end()) return data_dir / ".cookie";
  return data_dir / found->second / ".cookie";
}

}  // namespace orefold::node
