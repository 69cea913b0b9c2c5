// The cookie file a node writes into its data directory on every start: one
// line "user:password" with a fresh random password. Read afresh on each use,
// never cached. Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "util/error.h"

namespace orefold::node {

struct RPCLogin {
  std::string username{};
  std::string password{};  // secret: never logged
};

// Reads `cookie_file` (usually "<data dir>/.cookie"). The content is trimmed
// and split at the first ':', so a password may itself hold ':'. Errors:
// "read cookie: <system error>", "invalid cookie format" (no ':').
Result<RPCLogin> ReadCookieAuth(const std::filesystem::path& cookie_file);

}  // namespace orefold::node
