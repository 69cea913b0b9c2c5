// What every connection of the bridge shares: the operations, the token, the
// access rules, the files and the event clients. Immutable after start-up
// except the hub, which locks itself.
#pragma once

#include <mutex>
#include <span>
#include <string>

#include "bridge/access.h"
#include "util/secret.h"
#include "bridge/bridge.h"
#include "bridge/door.h"
#include "bridge/event_hub.h"
#include "bridge/operations.h"
#include "bridge/static_files.h"

namespace orefold::bridge {

struct BridgeState {
  BridgeState(OperationTable ops, std::string secret, HostRules rules, BridgeOptions opts)
      : operations(std::move(ops)), token(std::move(secret)), hosts(std::move(rules)),
        options(std::move(opts)),
        loopback{hosts, [this](std::string_view offered) { return util::SecretMatches(token, offered); },
                 nullptr, false} {}

  const OperationTable operations;
  const std::string token;
  const HostRules hosts;
  const BridgeOptions options;
  const Door loopback;  // the per-start token on the loopback listener
  const std::span<const StaticFile> files = BuiltInFiles();
  EventHub hub;
  std::once_flag first_page;  // for options.on_first_page
};

}  // namespace orefold::bridge
