/*
 * Implements a pooled libcurl POST. Post takes an idle easy handle or makes a new one, then
 * configures it for one request with a per-call Transfer that collects the body under a size cap
 * and watches a stop token. It performs the request on the caller's thread, sorts any failure into
 * a kind, and returns the handle to a bounded idle list. A mutex guards that list, so concurrent
 * Posts each work on their own handle. curl_global_init runs once per process, when the first pool
 * is built.
 */
#include "node/http_post.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>

namespace orefold::node {

namespace {

// Handles given back while 10 are already idle are destroyed instead of kept.
constexpr std::size_t kMaxIdleHandles = 10;
// A cached connection older than 90 s is not reused.
constexpr long kMaxConnectionAgeSeconds = 90;
constexpr long kReceiveBufferBytes = 256 * 1024;
// A node's largest answer is a block template of a few MB; refuse runaway bodies.
constexpr std::size_t kMaxBodyBytes = 256u << 20;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  bool too_large = false;
  std::stop_token stop;
};

// Returning a count other than the bytes given makes libcurl fail the transfer with a write error;
// too_large tells MakeFailure to report the size limit instead. Example: with 268435440 bytes
// held, a 32-byte chunk would pass 268435456 and is refused.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer->body.size() + bytes > kMaxBodyBytes) {
    transfer->too_large = true;
    return 0;  // makes libcurl fail the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// libcurl calls this periodically during the transfer; a nonzero return aborts it with
// CURLE_ABORTED_BY_CALLBACK, which MakeFailure maps to kCancelled.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

HeaderList MakeHeaders(const std::vector<std::string>& headers) {
  curl_slist* list = nullptr;
  // libcurl would otherwise wait for "100 Continue" before sending a large body.
  list = curl_slist_append(list, "Expect:");
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  return HeaderList(list);
}

void SetupHandle(CURL* curl, const HttpPostRequest& request, curl_slist* headers,
                 Transfer& transfer, char* error_buffer) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Limits the handle to the http and https schemes.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS, so request.body must outlive curl_easy_perform, which it
  // does because Post holds the request by reference.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps libcurl from using signals for timeouts, as multithreaded use requires.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Each handle caches at most one connection for reuse.
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, kMaxConnectionAgeSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);  // templates run to megabytes
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
}

// A nonzero response code means the headers had arrived, so the failure happened while reading the
// body (kRead); otherwise it is a transport failure. Example: an oversized body after a 200
// becomes kRead with "body larger than 268435456 bytes".
HttpPostFailure MakeFailure(CURL* curl, CURLcode code, const Transfer& transfer,
                            const std::string& url, const char* error_buffer) {
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return {HttpPostFailure::Kind::kCancelled, Error("request cancelled")};
  }
  // libcurl writes a detailed message into the buffer when it has one; otherwise the generic text
  // for the code is used.
  std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
  if (transfer.too_large) detail = fmt::format("body larger than {} bytes", kMaxBodyBytes);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  auto kind = status != 0 ? HttpPostFailure::Kind::kRead : HttpPostFailure::Kind::kTransport;
  return {kind, Error(fmt::format("post {}: {}", url, detail))};
}

}  // namespace

struct HttpPool::Idle {
  std::mutex mutex;
  std::vector<CurlHandle> handles;

  // The lock covers only the pop; a new handle is made outside it, and that can yield null.
  CurlHandle Take() {
    {
      std::lock_guard lock(mutex);
      if (!handles.empty()) {
        CurlHandle handle = std::move(handles.back());
        handles.pop_back();
        return handle;
      }
    }
    return CurlHandle(curl_easy_init());
  }

  void Give(CurlHandle handle) {
    std::lock_guard lock(mutex);
    if (handles.size() < kMaxIdleHandles) handles.push_back(std::move(handle));
  }
};

HttpPool::HttpPool() : idle_(std::make_unique<Idle>()) {
  InitCurlOnce();
}

HttpPool::~HttpPool() = default;

std::expected<HttpPostResponse, HttpPostFailure> HttpPool::Post(const HttpPostRequest& request,
                                                                std::stop_token stop) {
  CurlHandle curl = idle_->Take();
  // A failed curl_easy_init is reported as a transport failure.
  if (!curl)
    return std::unexpected(
        HttpPostFailure{HttpPostFailure::Kind::kTransport, Error("curl_easy_init failed")});
  HeaderList headers = MakeHeaders(request.headers);
  Transfer transfer;
  transfer.stop = std::move(stop);
  // Zeroed so that MakeFailure can tell whether libcurl wrote a message.
  char error_buffer[CURL_ERROR_SIZE] = {};
  SetupHandle(curl.get(), request, headers.get(), transfer, error_buffer);
  CURLcode code = curl_easy_perform(curl.get());
  HttpPostResponse response;
  std::expected<HttpPostResponse, HttpPostFailure> result = response;
  if (code != CURLE_OK) {
    result = std::unexpected(MakeFailure(curl.get(), code, transfer, request.url, error_buffer));
  } else {
    // The status is stored as received and not judged here.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result->status);
    result->body = std::move(transfer.body);
  }
  // The handle must not keep pointers into this call's buffers.
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, nullptr);
  idle_->Give(std::move(curl));
  return result;
}

// The handles are moved out under the lock and cleaned up when `closing` is destroyed, after the
// lock is released, so curl_easy_cleanup never runs while the mutex is held.
void HttpPool::CloseIdle() {
  std::vector<CurlHandle> closing;
  {
    std::lock_guard lock(idle_->mutex);
    closing.swap(idle_->handles);
  }
}

}  // namespace orefold::node
