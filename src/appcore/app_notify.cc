// The notifier's place in the App: what it is started with, and the pool
// states the statistics loop hands it.
#include <cstdlib>

#include "appcore/app.h"
#include "database/db.h"

namespace orefold::appcore {
namespace {

// Test-only: OREFOLD_NOTIFY_TIME_SCALE=60 turns ten minutes of silence into ten seconds.
double NotifyTimeScale() {
  const char* text = std::getenv("OREFOLD_NOTIFY_TIME_SCALE");
  if (!text) return 1;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  return end != text && scale >= 1 ? scale : 1;
}

}  // namespace

void App::StartNotifier() {
  notifier_.Start({
      .settings =
          [this] { return config_->Read([](const config::Settings& s) { return s.Notify; }); },
      .log = log_,
      .db = db_.get(),
      .emit = [this](const std::string& name,
                     const nlohmann::ordered_json& payload) { Emit(name, payload); },
      .desktop =
          [this](const NotifyEvent& event) {
            return host_ && host_->ShowNotification(event.title, event.kind, NotifyView(event.kind));
          },
      .time_scale = NotifyTimeScale(),
  });
  if (db_) {
    if (const auto totals = db_->LoadCumulativeStats()) {
      notifier_.RestoreBestShare(totals->best_difficulty);
    }
  }
}

void App::WatchPools() {
  const UpstreamStatus status = pool_ops_.GetUpstreamStatus();
  PoolSnapshot pools{.proxy = status.mode == "proxy" && IsStratumRunning(),
                     .split = status.split.value_or(false),
                     .connected = status.connected};
  if (status.pool_a) pools.a_up = status.pool_a->connected;
  if (status.pool_b) pools.b_up = status.pool_b->connected;
  notifier_.Pools(pools);
}

}  // namespace orefold::appcore
