// StallWatch: names the step a long piece of work (the shutdown) is in and,
// when the work takes longer than a bound, reports the step it still waits
// for, then again after each further bound, until the watch is destroyed.
//
// Threads: Enter may be called from any thread; the report runs on the watch's
// own thread (never after the destructor returns), so it must not wait for the
// work being watched.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orefold::util {

class StallWatch {
 public:
  // `report` gets the step under way and the time since the watch began.
  using Report = std::function<void(const std::string& step, std::chrono::seconds elapsed)>;

  StallWatch(std::chrono::milliseconds bound, Report report);
  ~StallWatch();  // ends and joins the watch thread
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  void Enter(std::string step);

 private:
  void Watch(std::stop_token stop);

  const std::chrono::milliseconds bound_;
  const Report report_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mu_;  // guards step_
  std::condition_variable_any wake_;
  std::string step_;
  std::jthread thread_;
};

}  // namespace orefold::util
