// Sleeping that a stop token cuts short. Safe from any thread.
#pragma once

#include <chrono>
#include <stop_token>

namespace orefold::node {

// Waits until `deadline` or until a stop is requested; true when stopped.
bool WaitUntilStopped(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

// Waits `duration` or until a stop is requested; true when stopped.
bool WaitForStopped(std::stop_token stop, std::chrono::steady_clock::duration duration);

}  // namespace orefold::node
