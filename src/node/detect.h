// DetectLocalNode: finds a full node of a coin on this computer and a login it
// accepts, for the settings page's "find my node". It tries, in this order and
// stopping at the first success: the login saved in the configuration, the
// cookie in the node's data directory, the rpcuser/rpcpassword of the node's
// configuration file, and the coin's default user name without a password.
// Each try is a real "getbestblockhash" with a quick client (8 s, 1 attempt);
// each failed try leaves one line for the user.
//
// Runs on the caller's thread and blocks for up to 8 s per failed try. Reads
// the environment and files only; keeps no state. Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/cookie.h"
#include "node/node_location.h"

namespace orefold::node {

// The node login the user saved (the configuration's node section).
struct SavedNode {
  std::string host{};  // empty: "127.0.0.1"
  int port = 0;        // 0: the coin's default RPC port
  std::string username{};
  std::string password{};  // empty: the saved login is not tried
  bool use_ssl = false;    // kept for the try, so a TLS login never goes out in plain text
};

struct DetectResult {
  bool found = false;
  std::string host{};
  int port = 0;
  std::string username{};
  std::string password{};      // secret: never logged
  std::string auth_method{};   // "saved", "cookie", "config" or "default"
  bool use_ssl = false;        // the login answered over TLS (only a saved TLS login does)
  std::string node_version{};  // "subversion" of getnetworkinfo; empty when that failed
  std::string chain{};         // "chain" of getblockchaininfo; empty when that failed
  std::int64_t block_height = 0;
  double sync_percent = 0;  // 100 x "verificationprogress"
  // One line per failed try, in order; only filled when nothing was found.
  std::vector<std::string> tried{};
};

// Never fails: every problem becomes a line of `tried`. `app_data` is the
// folder the node's data directory lies in (AppDataFolder(): OREFOLD_APPDATA,
// else APPDATA on Windows, HOME elsewhere); when it is empty, or the coin's
// node has no known location, only the saved and default logins are tried.
//
// The cookie, configuration-file and default tries go to the host and port of
// the node's configuration file ("rpcconnect", "rpcport" for the network it
// selects), else 127.0.0.1 and the coin's default RPC port.
DetectResult DetectLocalNode(std::string_view coin_id, const SavedNode& saved,
                             const std::filesystem::path& app_data = AppDataFolder());

// One try: "getbestblockhash" with `login`, then the chain and version figures
// (their failure does not undo the success). nullopt when the node did not answer.
std::optional<DetectResult> TryConnect(const std::string& host, int port, const RPCLogin& login,
                                       std::string_view auth_method, bool use_ssl);

}  // namespace orefold::node
