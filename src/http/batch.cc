/*
 * Runs a list of requests over one libcurl multi handle on the calling thread, with at most a set
 * number in flight. StartMore wraps each next request in a Running (an easy handle plus its
 * Transfer) and registers it. curl_multi_perform drives every registered request, and ReapFinished
 * hands each finished one to the callback and destroys it. A request that cannot start is reported
 * at once and never takes a slot.
 */
#include "http/batch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "http/handles.h"
#include "http/transfer.h"

namespace orefold::http {

namespace {

// Longest wait in curl_multi_poll between rounds; activity on any transfer ends the wait sooner.
constexpr int kPollMs = 100;

// One request from start to finish. Registered with the multi handle while it
// runs; the destructor takes it out again before the easy handle goes.
class Running {
 public:
  // Without an easy handle, transfer_ stays empty and Add reports the failure, so Finish is only
  // reached on an added request.
  Running(CURLM* multi, std::size_t index, const Request& request)
      : multi_(multi), index_(index), easy_(NewEasy()) {
    if (easy_) transfer_.emplace(easy_.get(), request);
  }
  // The body runs before the members are destroyed, so the handle leaves the multi before
  // transfer_ (and its header list) and then easy_ are freed.
  ~Running() {
    if (added_) curl_multi_remove_handle(multi_, easy_.get());
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  std::size_t Index() const { return index_; }
  CURL* Easy() const { return easy_.get(); }

  std::optional<Failure> Add() {
    if (!easy_) return LibraryFailure("curl_easy_init failed");
    if (curl_multi_add_handle(multi_, easy_.get()) != CURLM_OK)
      return LibraryFailure("curl_multi_add_handle failed");
    added_ = true;
    return std::nullopt;
  }

  Outcome Finish(CURLcode code) { return transfer_->Finish(code); }

 private:
  CURLM* multi_;
  std::size_t index_;
  EasyHandle easy_;
  std::optional<Transfer> transfer_;
  bool added_ = false;
};

// Runs one batch; owns the multi handle and the requests in flight.
class Batch {
 public:
  // max_in_flight 0 is raised to 1. requests_ and done_ are references, so a Batch must not
  // outlive the arguments it was built from.
  Batch(const std::vector<Request>& requests, std::size_t max_in_flight, const BatchDone& done)
      : requests_(requests),
        max_in_flight_(std::max<std::size_t>(max_in_flight, 1)),
        done_(done),
        multi_(NewMulti()) {}
  ~Batch() { running_.clear(); }  // requests leave the multi handle before it is cleaned up

  void Run();

 private:
  void StartMore();
  void ReapFinished();
  void FailRunning(const std::string& why);

  const std::vector<Request>& requests_;
  const std::size_t max_in_flight_;
  const BatchDone& done_;
  MultiHandle multi_;
  std::vector<std::unique_ptr<Running>> running_;
  std::size_t next_ = 0;
};

void Batch::Run() {
  // Ends only when every request has been started or reported and none is still in flight.
  while (next_ < requests_.size() || !running_.empty()) {
    StartMore();
    int still_running = 0;
    // On a multi error every request in flight is failed and dropped, and the loop goes on to the
    // requests not yet started.
    if (CURLMcode code = curl_multi_perform(multi_.get(), &still_running); code != CURLM_OK) {
      FailRunning(curl_multi_strerror(code));
      continue;
    }
    ReapFinished();
    if (!running_.empty()) curl_multi_poll(multi_.get(), nullptr, 0, kPollMs, nullptr);
  }
}

void Batch::StartMore() {
  while (running_.size() < max_in_flight_ && next_ < requests_.size()) {
    std::size_t index = next_++;
    // With no multi handle, running_ stays empty, so this loop reports every remaining request in
    // a single pass.
    if (!multi_) {
      done_(index, std::unexpected(LibraryFailure("curl_multi_init failed")));
      continue;
    }
    auto running = std::make_unique<Running>(multi_.get(), index, requests_[index]);
    if (std::optional<Failure> failed = running->Add()) {
      done_(index, std::unexpected(std::move(*failed)));
      continue;
    }
    running_.push_back(std::move(running));
  }
}

void Batch::ReapFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // Matches the finished message to its Running by easy handle pointer. A message for a handle
    // not in the list is ignored.
    auto it = std::ranges::find(running_, message->easy_handle, &Running::Easy);
    if (it == running_.end()) continue;
    // Moved out before the erase, so the Running stays registered until Finish has read the
    // handle. It leaves the multi when `running` goes out of scope at the end of the iteration.
    std::unique_ptr<Running> running = std::move(*it);
    running_.erase(it);
    CURLcode code = message->data.result;  // `message` is invalid once the handle is removed
    done_(running->Index(), running->Finish(code));
  }
}

void Batch::FailRunning(const std::string& why) {
  // running_ is emptied before any callback runs. The moved-out requests leave the multi handle
  // when `failed` is destroyed at return.
  std::vector<std::unique_ptr<Running>> failed = std::move(running_);
  running_.clear();
  for (const auto& running : failed) {
    done_(running->Index(), std::unexpected(LibraryFailure("curl multi: " + why)));
  }
}

}  // namespace

void RunBatch(const std::vector<Request>& requests, std::size_t max_in_flight,
              const BatchDone& done) {
  // An empty batch returns before any multi handle is made and never calls `done`.
  if (requests.empty()) return;
  Batch(requests, max_in_flight, done).Run();
}

}  // namespace orefold::http
