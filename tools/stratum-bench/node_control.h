// NodeControl: JSON-RPC calls to tools/fakenode from the load generator, to
// move the tip and read when the node published it. Blocking; main thread only.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace orefold::bench {

class NodeControl {
 public:
  NodeControl(std::uint16_t port, std::string user_colon_password);

  // The call's "result"; throws std::runtime_error on a transport or RPC error.
  nlohmann::json Call(const std::string& method, nlohmann::json params = nlohmann::json::array());

 private:
  std::uint16_t port_;
  std::string authorization_;
};

}  // namespace orefold::bench
