// NotifyEvent: one thing worth telling the user (a block, a miner gone quiet,
// a pool down, ...) before it is stored and sent, and the kinds there are.
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/notify_kinds.h"

namespace orefold::appcore {

namespace notify_kind = config::notify_kind;

struct NotifyEvent {
  std::string kind{};
  std::string severity{"info"};  // "info", "success", "warning", "error"
  std::string title{};
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
};

// The page's view that shows an event of `kind`: "miners", "mining" or "dashboard".
std::string NotifyView(const std::string& kind);

// What a channel sends: the latest event of a burst, how many it stands for,
// and the stored rows it covers.
struct NotifyMessage {
  NotifyEvent event{};
  std::int64_t time_ms = 0;
  int count = 1;
  std::vector<std::int64_t> ids{};
};

}  // namespace orefold::appcore
