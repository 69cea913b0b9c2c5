// The RPC settings in a node's configuration file ("bitcoin.conf" style):
// "key=value" lines, "#" comment lines, network sections ("[main]", "[test]",
// "[regtest]", "[signet]") and network-prefixed keys ("regtest.rpcport=...").
// Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace orefold::node {

// What the file says for the network the node runs on. A key set in that
// network's section wins over the same key outside any section; among lines
// of the same scope the later one wins.
struct NodeConf {
  // "chain=<name>" or the flags "regtest=1", "testnet=1", "testnet4=1",
  // "signet=1" outside any section; "main" when none is given.
  std::string network = "main";
  std::string rpc_user;      // "rpcuser"
  std::string rpc_password;  // "rpcpassword"; secret: never logged
  // "rpcconnect": a host name, IPv4 address or IPv6 address in brackets
  // ("[::1]"), ready to be put into a URL. Empty when unset or when the value
  // is not a plain host (anything that could change the URL is refused).
  std::string rpc_host;
  // "rpcport", else the port given with "rpcconnect" ("host:port"); 0 when
  // unset or outside 1..65535.
  int rpc_port = 0;
};

// Lines are trimmed at both ends, and so are key and value around the "=".
// A line of 64 KiB or more ends the reading; the lines before it count.
NodeConf ParseNodeConf(std::string_view text);

// Reads and parses the file. Error: "open config: <system error>".
Result<NodeConf> ReadNodeConf(const std::filesystem::path& path);

}  // namespace orefold::node
