// BridgeTest: a bridge on a free loopback port with a small operation table
// (an echo, a failing one and one that waits until released).
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "bridge/bridge.h"
#include "bridge/bridge_client.h"

namespace orefold::bridge {

// SetUp starts a bridge with default options. A test that needs other options calls Start again,
// which replaces the running bridge.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(BridgeOptions options) {
    OperationTable table;
    // Echo's first function checks for exactly one argument, which is how the access tests reach
    // 400. Its second function returns that argument.
    table["Echo"] = {[](const nlohmann::json& args) -> Status {
                       if (args.size() != 1) return Fail("expected 1 argument(s)");
                       return {};
                     },
                     [](const nlohmann::json& args) -> Result<nlohmann::ordered_json> {
                       return nlohmann::ordered_json(args[0]);
                     }};
    table["Fail"] = {[](const nlohmann::json&) -> Status { return {}; },
                     [](const nlohmann::json&) -> Result<nlohmann::ordered_json> {
                       return Fail("node unreachable");
                     }};
    // Wait blocks its call on a copy of the shared future until Release sets the promise. This
    // lets tests hold one call open while others proceed.
    table["Wait"] = {[](const nlohmann::json&) -> Status { return {}; },
                     [released = released_](const nlohmann::json&) -> Result<nlohmann::ordered_json> {
                       released.wait();
                       return nlohmann::ordered_json("released");
                     }};
    // The previous bridge is destroyed before the new one starts, so only one runs at a time.
    bridge_.reset();
    auto started = Bridge::Start(std::move(table), std::move(options));
    ASSERT_TRUE(started) << started.error().Message();
    bridge_ = std::move(*started);
  }

  // Release runs before the bridge is destroyed, so a Wait call that is still blocked returns.
  void TearDown() override {
    Release();
    bridge_.reset();
  }

  // A promise's value can be set only once, and a second set_value throws. The flag lets both
  // tests and TearDown call Release.
  void Release() {
    if (!released_flag_) release_.set_value();
    released_flag_ = true;
  }

  unsigned short Port() const { return bridge_->Port(); }
  const std::string& Token() const { return bridge_->Token(); }
  testing::HTTPAnswer Call(const std::string& op, const std::string& args = "[]") {
    return testing::Call(Port(), Token(), op, args);
  }
  std::string EventsTarget() const { return "/api/events?token=" + Token(); }

  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool released_flag_ = false;
  std::unique_ptr<Bridge> bridge_;
};

}  // namespace orefold::bridge
