// The current mining mode as the rest of the App sees it: what a mode is given
// when it starts, and its services afterwards.
#include "appcore/app.h"
#include "stratum/server.h"

namespace orefold::appcore {

// The node client is loaded at call time, so a mode keeps the client that was current when it was
// given this environment. The hooks capture this App, and the share-check times are handed over as
// well.
modes::ModeEnvironment App::ModeEnvironment() {
  return {
      .config = config_,
      .log = log_,
      .chain = chain_,
      .node = node_client_.load(),
      .attach_hooks =
          [this](stratum::Server& server, stratum::ServerHooks hooks) {
            WireStratumCallbacks(server, std::move(hooks));
          },
      .announce_block =
          [this](std::int64_t height) {
            Emit("node:new-block", nlohmann::ordered_json{{"height", height}});
          },
      .share_check_times = share_checks_,
  };
}

std::shared_ptr<modes::MiningMode> App::CurrentMode() const {
  // The shared lock lets readers run concurrently. The returned copy keeps the mode alive after
  // the lock is released.
  std::shared_lock lock(mode_mu_);
  return mode_;
}

std::shared_ptr<stratum::Server> App::CurrentServer() const {
  const auto mode = CurrentMode();
  return mode ? mode->Server() : nullptr;
}

modes::ModeServices App::CurrentServices() const {
  const auto mode = CurrentMode();
  // With no mode, a default ModeServices is returned, so callers that unpack server, pool and
  // router get empty pointers.
  return mode ? mode->Services() : modes::ModeServices{};
}

Status App::SwitchActivePool(const std::string& label) {
  const auto mode = CurrentMode();
  if (!mode) return Fail("hashrate splitting is not active");
  Status switched = mode->SwitchPool(label);
  // A pool-switch notification is raised only on success. A failed switch returns its Status
  // unchanged.
  if (switched) {
    notifier_.Raise({.kind = notify_kind::kPoolSwitch,
                     .title = "Switched to pool " + label,
                     .figures = {{"pool", label}}});
  }
  return switched;
}

}  // namespace orefold::appcore
