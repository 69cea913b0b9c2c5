// The reader of one connection: lines from the pool, answers to our requests,
// notifications, and the end of the connection.
#include <fmt/format.h>

#include "upstream/client_core.h"
#include "upstream/layout.h"
#include "util/duration_text.h"
#include "util/text.h"
#include "wire/message.h"

namespace orefold::upstream {

// The crash guard: whatever ends the loop (a throwing hook included) ends
// only this connection, and the reconnect loop takes over.
asio::awaitable<void> ClientCore::ReadLoop(std::shared_ptr<Connection> connection) {
  std::string error;
  try {
    for (;;) {
      const wire::ReadResult read = co_await connection->Reader().ReadLine(
          connection->Socket(), settings_.max_line_bytes, settings_.silence_timeout, connection);
      if (read.status != wire::ReadStatus::kLine) {
        error = ReadErrorText(read, *connection);
        break;
      }
      if (connection != current_ || connection->IsClosed()) continue;
      HandleLine(util::TrimSpace(read.line));
    }
  } catch (const std::exception& fault) {
    error = fmt::format("client fault: {}", fault.what());
  }
  ConnectionEnded(connection, error);
}

std::string ClientCore::ReadErrorText(const wire::ReadResult& read,
                                      const Connection& connection) const {
  if (connection.IsClosed()) return connection.CloseReason();
  switch (read.status) {
    case wire::ReadStatus::kTimeout:
      return fmt::format("no data from the pool for {}",
                         util::DurationText(settings_.silence_timeout));
    case wire::ReadStatus::kTooLong:
      return fmt::format("line from the pool longer than {} bytes", settings_.max_line_bytes);
    default:
      return "connection closed by the pool";
  }
}

void ClientCore::HandleLine(std::string_view line) {
  if (line.empty()) return;
  log_.Debug("recv: {}", line);
  auto message = ParsePoolMessage(line);
  if (!message) {
    log_.Debug("unparseable message: {}", message.error().Message());
    return;
  }
  if (!message->method.empty()) return HandleNotification(message->method, message->params);
  const bool pool_error = !message->error.is_null();
  Answer(*message->id,
         {CallStatus::kAnswered,
          pool_error ? std::move(message->error) : std::move(message->result), pool_error});
}

// Reports the loss once per connection (silently after Stop) and wakes the
// reconnect loop.
void ClientCore::ConnectionEnded(const std::shared_ptr<Connection>& connection,
                                 const std::string& error) {
  if (connection != current_) {
    connection->Close(error);
    return;
  }
  CloseConnection(*connection, error);
  lost_signal_.cancel();
  if (stopping_) return;
  log_.Error("read error: {}", error);
  EmitDisconnect(Error(error));
}

}  // namespace orefold::upstream
