// Bridge: the page's local HTTP + WebSocket server. It serves the page's files,
// answers POST /api/<Operation> from an operation table and streams published
// events to the page over GET /api/events (a WebSocket).
//
// Threads: one I/O thread runs every connection; operations run on a small
// worker pool so that a slow one (a node or pool test) does not hold up other
// clients. Publish, HasClients, Port and Token are safe from any thread; Stop
// (also run by the destructor) must not be called from a worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "appcore/export_stream.h"
#include "appcore/lan_listener.h"
#include "bridge/operations.h"
#include "util/error.h"

namespace orefold::bridge {

struct BridgeOptions {
  std::string address = "127.0.0.1";  // IPv4 address to listen on
  unsigned short port = 0;            // 0 picks a free port (see Port())
  std::size_t max_body_bytes = 1 << 20;      // a larger request body gets 413
  std::size_t max_queued_events = 4096;      // backlog that drops an event client
  std::chrono::milliseconds thin_interval{50};  // share events: at most one per interval per client
  int workers = 4;                             // threads that run operations, >= 1
  // Called once, when the first page has opened its event socket; runs on the
  // I/O thread, so it must not block.
  std::function<void()> on_first_page{};
  // Opens a CSV download (GET /api/export/<table>.csv); runs on a worker. Unset: no downloads.
  std::function<Result<std::unique_ptr<appcore::ExportStream>>(const std::string& table,
                                                               std::int64_t from, std::int64_t to)>
      open_export{};
};

// As a LANListener it also serves the page on the local network's address, at
// the same port, to callers with the page key (door.h). OpenLAN, CloseLAN and
// EndLANSessions are safe from any thread, workers included: they never wait
// for the I/O thread.
class Bridge final : public appcore::LANListener {
 public:
  // Listens and starts serving. `operations` is what POST /api/<name> may call.
  static Result<std::unique_ptr<Bridge>> Start(OperationTable operations, BridgeOptions options);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Closes the listener and every connection now and waits for running
  // operations to return. Idempotent.
  void Stop();

  unsigned short Port() const;
  // The per-launch secret every call must present; never log it.
  const std::string& Token() const;
  // The page's address with the token in the fragment (the fragment never
  // leaves the browser, so the token is not sent in a Referer or a request line).
  std::string PageURL() const;

  // Sends an event to every connected page; costs next to nothing without one.
  void Publish(const std::string& name, const std::optional<nlohmann::ordered_json>& payload);
  bool HasClients() const;

  Status OpenLAN(const std::string& address, std::shared_ptr<const appcore::PageKey> key) override;
  void CloseLAN() override;
  void EndLANSessions() override;
  unsigned short LANPort() const override { return Port(); }

 private:
  struct Impl;
  explicit Bridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orefold::bridge
