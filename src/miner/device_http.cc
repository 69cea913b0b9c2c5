#include "miner/device_http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace orefold::miner {

namespace {

constexpr int kPollMs = 100;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request from Start to Finish. Registered with the multi handle while it
// runs; the destructor takes it out again before the easy handle goes.
class Transfer {
 public:
  Transfer(CURLM* multi, std::size_t index, const DeviceRequest& request,
           const DeviceLimits& limits)
      : multi_(multi),
        index_(index),
        request_(request),
        max_body_(limits.max_body_bytes),
        easy_(curl_easy_init()) {
    if (easy_) Configure(limits);
  }
  ~Transfer() {
    if (added_) curl_multi_remove_handle(multi_, easy_.get());
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  std::size_t Index() const { return index_; }
  CURL* Easy() const { return easy_.get(); }

  Status Add() {
    if (!easy_) return Fail("curl_easy_init failed");
    if (curl_multi_add_handle(multi_, easy_.get()) != CURLM_OK)
      return Fail("curl_multi_add_handle failed");
    added_ = true;
    return {};
  }

  DeviceOutcome Finish(CURLcode code);

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  void Configure(const DeviceLimits& limits);
  std::string Detail(CURLcode code) const;

  CURLM* multi_;
  std::size_t index_;
  const DeviceRequest& request_;
  std::size_t max_body_;
  std::unique_ptr<CURL, EasyCleanup> easy_;
  std::unique_ptr<curl_slist, ListCleanup> headers_;
  std::string body_;
  bool too_large_ = false;
  bool added_ = false;
  char error_[CURL_ERROR_SIZE] = {};
};

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  size_t bytes = size * count;
  if (!transfer.request_.read_body) return 0;  // ends the exchange; the status is all we need
  if (transfer.body_.size() + bytes > transfer.max_body_) {
    transfer.too_large_ = true;
    return 0;
  }
  transfer.body_.append(data, bytes);
  return bytes;
}

void Transfer::Configure(const DeviceLimits& limits) {
  CURL* easy = easy_.get();
  curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // devices sit on the LAN: never through a proxy
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_);
  if (request_.method == "GET") return;
  headers_.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
  curl_slist_append(headers_.get(), "Expect:");  // no wait for "100 Continue"
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request_.body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
}

std::string Transfer::Detail(CURLcode code) const {
  if (too_large_) return fmt::format("body larger than {} bytes", max_body_);
  return error_[0] != '\0' ? error_ : curl_easy_strerror(code);
}

DeviceOutcome Transfer::Finish(CURLcode code) {
  DeviceResponse response;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &response.status);
  if (response.status == 0) {
    return Fail(fmt::format("{} {}: {}", request_.method, request_.url, Detail(code)));
  }
  curl_off_t first_byte_us = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_STARTTRANSFER_TIME_T, &first_byte_us);
  response.first_byte_ms = static_cast<double>(first_byte_us) / 1000.0;
  if (code != CURLE_OK && request_.read_body) {
    response.body_error = Error(fmt::format("read body of {}: {}", request_.url, Detail(code)));
  }
  response.body = std::move(body_);
  return response;
}

// Runs one batch; owns the multi handle and the transfers in flight.
class Batch {
 public:
  Batch(const std::vector<DeviceRequest>& requests, const DeviceLimits& limits,
        const DeviceDone& done)
      : requests_(requests), limits_(limits), done_(done), multi_(curl_multi_init()) {}
  ~Batch() { running_.clear(); }  // transfers leave the multi handle before it is cleaned up

  void Run();

 private:
  void StartMore();
  void ReapFinished();
  void FailRunning(const std::string& why);

  const std::vector<DeviceRequest>& requests_;
  const DeviceLimits& limits_;
  const DeviceDone& done_;
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  std::vector<std::unique_ptr<Transfer>> running_;
  std::size_t next_ = 0;
};

void Batch::Run() {
  while (next_ < requests_.size() || !running_.empty()) {
    StartMore();
    int still_running = 0;
    if (CURLMcode code = curl_multi_perform(multi_.get(), &still_running); code != CURLM_OK) {
      FailRunning(curl_multi_strerror(code));
      continue;
    }
    ReapFinished();
    if (!running_.empty()) curl_multi_poll(multi_.get(), nullptr, 0, kPollMs, nullptr);
  }
}

void Batch::StartMore() {
  std::size_t cap = std::max<std::size_t>(limits_.max_in_flight, 1);
  while (running_.size() < cap && next_ < requests_.size()) {
    std::size_t index = next_++;
    if (!multi_) {
      done_(index, Fail("curl_multi_init failed"));
      continue;
    }
    auto transfer = std::make_unique<Transfer>(multi_.get(), index, requests_[index], limits_);
    if (Status added = transfer->Add(); !added) {
      done_(index, std::unexpected(added.error()));
      continue;
    }
    running_.push_back(std::move(transfer));
  }
}

void Batch::ReapFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto it = std::ranges::find(running_, message->easy_handle, &Transfer::Easy);
    if (it == running_.end()) continue;
    std::unique_ptr<Transfer> transfer = std::move(*it);
    running_.erase(it);
    CURLcode code = message->data.result;  // `message` is invalid once the handle is removed
    done_(transfer->Index(), transfer->Finish(code));
  }
}

void Batch::FailRunning(const std::string& why) {
  std::vector<std::unique_ptr<Transfer>> failed = std::move(running_);
  running_.clear();
  for (const auto& transfer : failed) done_(transfer->Index(), Fail("curl multi: " + why));
}

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void RunDeviceRequests(const std::vector<DeviceRequest>& requests, const DeviceLimits& limits,
                       const DeviceDone& done) {
  if (requests.empty()) return;
  InitCurl();
  Batch(requests, limits, done).Run();
}

}  // namespace orefold::miner
