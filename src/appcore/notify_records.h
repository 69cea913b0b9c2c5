// The notification records the page receives: one stored event with its
// delivery, and the answer of a channel's "Send test".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace orefold::appcore {

struct Notification {
  std::int64_t id = 0;
  std::int64_t time = 0;  // Unix milliseconds
  std::string kind{};
  std::string severity{};
  std::string title{};
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
  bool read = false;
  // channel -> "sent" or "failed", for the webhook channels
  nlohmann::ordered_json delivery = nlohmann::ordered_json::object();
  std::string view{};  // the page's view that shows it
};

struct ChannelTest {
  std::string channel{};
  bool ok = false;
  std::string answer{};  // the receiver's answer, or why it failed
};

// The sent and failed messages of each webhook channel.
struct NotifyDeliveryCounts {
  std::string channel{};
  std::uint64_t sent = 0;
  std::uint64_t failed = 0;
};

void to_json(nlohmann::ordered_json& j, const Notification& notification);
void to_json(nlohmann::ordered_json& j, const ChannelTest& test);

}  // namespace orefold::appcore
