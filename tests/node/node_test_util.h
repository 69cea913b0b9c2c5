// Helpers shared by the node tests: waiting for a condition, a closed port,
// and a tiny independent block builder (OpenSSL SHA-256, not Orefold's hashing).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "chain/block_template.h"

namespace orefold::node::testing {

// Polls `done` every 10 ms until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A loopback port that nothing listens on.
int ClosedPort();

// A block for `tmpl` paying everything to OP_TRUE: BIP34 height, witness
// commitment when the template has one, all template transactions, and a
// nonce ground until the hash meets the template's target (easy targets only).
std::string BuildBlockHex(const chain::BlockTemplate& tmpl);

}  // namespace orefold::node::testing
