// The host (and optional port) a node's configuration file gives in
// "rpcconnect", checked so that it can go into an "http://host:port" URL as
// it is. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orefold::node {

struct RPCHost {
  std::string host;  // name, IPv4 address, or IPv6 address in brackets
  int port = 0;      // 0: none given
};

bool IsRPCPort(int port);

// Accepts "name", "name:port", "1.2.3.4", "1.2.3.4:port", "[v6]", "[v6]:port"
// and a bare IPv6 address ("::1", returned as "[::1]"). Anything else (user
// info, paths, a bad port) gives nullopt.
std::optional<RPCHost> ParseRPCHost(std::string_view text);

}  // namespace orefold::node
