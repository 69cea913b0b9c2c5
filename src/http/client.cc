/*
 * Performs single exchanges, either on a throwaway easy handle or on one taken from a
 * mutex-guarded stack of idle handles. HandlePool::Perform takes a handle, runs a Transfer on it,
 * clears the request's options and returns the handle to the stack unless the stack is full.
 */
#include "http/client.h"

#include <mutex>
#include <vector>

#include "http/handles.h"
#include "http/transfer.h"

namespace orefold::http {

Outcome Perform(const Request& request) {
  EasyHandle easy = NewEasy();
  if (!easy) return std::unexpected(LibraryFailure("curl_easy_init failed"));
  Transfer transfer(easy.get(), request);
  return transfer.Finish(curl_easy_perform(easy.get()));
}

struct HandlePool::Idle {
  std::mutex mutex;
  std::vector<EasyHandle> handles;

  EasyHandle Take() {
    {
      std::lock_guard lock(mutex);
      if (!handles.empty()) {
        EasyHandle handle = std::move(handles.back());
        handles.pop_back();
        return handle;
      }
    }
    // Made outside the lock, so a slow init does not hold up other threads.
    return NewEasy();
  }

  void Give(EasyHandle handle, std::size_t max_idle) {
    std::lock_guard lock(mutex);
    // A surplus handle is destroyed when this call returns, closing its connection.
    if (handles.size() < max_idle) handles.push_back(std::move(handle));
  }
};

HandlePool::HandlePool(PoolOptions options) : options_(options), idle_(std::make_unique<Idle>()) {
  InitCurlOnce();
}

HandlePool::~HandlePool() = default;

Outcome HandlePool::Perform(const Request& request) {
  EasyHandle easy = idle_->Take();
  if (!easy) return std::unexpected(LibraryFailure("curl_easy_init failed"));
  Outcome outcome;
  {
    Transfer transfer(easy.get(), request);
    // Set after the Transfer on every call, because curl_easy_reset clears them. A cached
    // connection idle longer than max_connection_age seconds is not reused.
    curl_easy_setopt(easy.get(), CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_MAXAGE_CONN,
                     static_cast<long>(options_.max_connection_age.count()));
    outcome = transfer.Finish(curl_easy_perform(easy.get()));
  }
  // Forgets this request's options, and with them every pointer into its
  // buffers; the connection stays open for the next request.
  curl_easy_reset(easy.get());
  idle_->Give(std::move(easy), options_.max_idle);
  return outcome;
}

void HandlePool::CloseIdle() {
  std::vector<EasyHandle> closing;
  {
    std::lock_guard lock(idle_->mutex);
    // The handles are destroyed when `closing` leaves scope, after the lock is released.
    closing.swap(idle_->handles);
  }
}

}  // namespace orefold::http
