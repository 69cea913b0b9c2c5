// What the application does on each event of the Stratum server: keep the
// registry, the statistics, the database and the page in step, plus the share
// bars and the last share. Every handler runs on the session's strand; database
// errors here are ignored on purpose (the in-memory state and the page go on).
#include <algorithm>
#include <fmt/format.h>

#include "appcore/app.h"
#include "database/buffer.h"
#include "database/db.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "stratum/miner_info.h"
#include "stratum/server.h"
#include "util/clock.h"

namespace orefold::appcore {
namespace {

// Wall-clock time in whole Unix seconds, the unit of every database row written below. NowMillis
// gives the milliseconds that the share list and the page's share event carry instead.
std::int64_t NowSeconds() {
  return util::UnixSeconds(util::RealClock().WallNow());
}
std::int64_t NowMillis() {
  return util::UnixMillis(util::RealClock().WallNow());
}

}  // namespace

// Replaces the seven connection, share, block and difficulty hooks with forwarders to the handlers
// below, keeps any other hook the caller already set, and hands the whole set to the server. Each
// lambda captures this, so the App has to outlive every call the server makes through them.
void App::WireStratumCallbacks(stratum::Server& server, stratum::ServerHooks hooks) {
  hooks.OnMinerConnected = [this](const stratum::MinerInfo& miner) { OnMinerConnected(miner); };
  hooks.OnMinerDisconnected = [this](const std::string& id) { OnMinerDisconnected(id); };
  hooks.OnShareAccepted = [this](const stratum::AcceptedShare& share) { OnShareAccepted(share); };
  hooks.OnShareRejected = [this](const std::string& id, const std::string& reason) {
    OnShareRejected(id, reason);
  };
  hooks.OnBlockFound = [this](const stratum::FoundBlock& block) { OnBlockFound(block); };
  hooks.LookupWorkerDiff = [this](const std::string& worker) { return LookupWorkerDiff(worker); };
  hooks.OnDiffChanged = [this](const std::string& worker, double difficulty) {
    OnDiffChanged(worker, difficulty);
  };
  server.SetHooks(std::move(hooks));
}

void App::OnMinerConnected(const stratum::MinerInfo& miner) {
  miner::MinerInfo record;
  record.id = miner.id;
  record.worker_name = miner.worker_name;
  record.user_agent = miner.user_agent;
  record.ip_address = miner.ip_address;
  record.connected_at = miner.connected_at;
  record.current_diff = miner.current_diff;
  // Remove has to come before Register, which takes the record by move. A miner that reconnects
  // leaves the offline list before it shows as connected again.
  offline_.Remove(record);
  registry_->Register(std::move(record));
  if (buffer_) {
    // Written on the buffer's thread: this runs on the miner's network thread.
    buffer_->Post(
        [row = database::MinerSessionEntry{.session_id = miner.id,
                                           .worker = miner.worker_name,
                                           .ip_address = miner.ip_address,
                                           .connected_at = util::UnixSeconds(miner.connected_at)}](
            database::DB& db) { return db.UpsertMinerSession(row); });
  }
  // The notifier and the page hear of the miner only after the registry holds it.
  notifier_.MinerConnected(miner.worker_name);
  Emit("stratum:miner-connected", stratum::ToJSON(miner));
}

void App::OnMinerDisconnected(const std::string& session_id) {
  // Only a session still in the registry raises the disconnect notification or can join the
  // offline list. It is read before Unregister because its worker name and offline ID are needed
  // afterwards.
  if (const auto gone = registry_->Get(session_id)) {
    notifier_.MinerDisconnected(gone->worker_name);
    registry_->Unregister(session_id);
    // Another session under the same name keeps the miner online.
    const std::string id = miner::OfflineMiners::OfflineID(*gone);
    // The list is taken after Unregister, so the leaving session is no longer in it. For example,
    // with two rigs under one offline ID, the first to leave finds the other and stays off the
    // offline list, and the second to leave is added.
    const auto online = registry_->GetAll();
    if (std::ranges::none_of(online, [&](const miner::MinerInfo& m) {
          return miner::OfflineMiners::OfflineID(m) == id;
        })) {
      offline_.Add(*gone, util::RealClock().WallNow());
    }
  }
  // Eviction, the database write and the page event run even for a session id the registry no
  // longer knows.
  stats_->EvictSession(session_id);
  if (buffer_) {
    // The disconnect time is taken here, not when the buffer's thread runs the write later.
    buffer_->Post([session_id, now = NowSeconds()](database::DB& db) {
      return db.DisconnectMiner(session_id, now);
    });
  }
  Emit("stratum:miner-disconnected", nlohmann::ordered_json{{"id", session_id}});
}

void App::OnShareAccepted(const stratum::AcceptedShare& share) {
  const std::string& session_id = share.session_id;
  const double share_diff = share.share_difficulty;
  // The registry counts the share at its own difficulty, while the statistics add the difficulty
  // credited for the session. The best-difficulty record uses the share's own difficulty.
  registry_->RecordShare(session_id, share_diff, true);
  stats_->RecordShare(session_id, share.credited_difficulty, true);
  stats_->RecordBestDifficulty(share_diff);
  if (buffer_) {
    buffer_->AddShare({.timestamp = NowSeconds(),
                       .miner_id = session_id,
                       .difficulty = share_diff,
                       .session_diff = share.credited_difficulty,
                       .accepted = true});
  }
  const auto miner = registry_->Get(session_id);
  const std::string worker = miner ? miner->worker_name : "";
  // Events are keyed by the worker name, or by the session id when the miner has no name or is no
  // longer registered.
  events_.ShareAccepted(worker.empty() ? session_id : worker);
  // The expected time between shares: difficulty x 2^32 hashes at the miner's hash rate.
  const double hashrate = miner ? miner->hashrate : 0;
  // For example, a credited difficulty of 1 at 1 GH/s gives 4294967296 / 1e9, about 4.3 s. Before
  // the registry has a hash rate, 0 is passed.
  notifier_.Share(worker, share_diff,
                  hashrate > 0 ? share.credited_difficulty * 4294967296.0 / hashrate : 0);
  const std::int64_t now_ms = NowMillis();
  // The share list gets the same millisecond time that the page event below carries.
  shares_.Record({share.header_hex, share.nonce, share.hash_hex, share_diff, now_ms, worker});
  // The share is already counted, buffered and listed. Only the page event is skipped when no page
  // listens, which saves building its JSON for every share.
  if (!HasListeners()) return;
  Emit("stratum:share-accepted", nlohmann::ordered_json{{"minerId", session_id},
                                                        {"difficulty", share_diff},
                                                        {"nonce", share.nonce},
                                                        {"header", share.header_hex},
                                                        {"hash", share.hash_hex},
                                                        {"worker", worker},
                                                        {"time", now_ms}});
}

void App::OnShareRejected(const std::string& session_id, const std::string& reason) {
  // A rejected share adds zero difficulty to both the registry and the statistics.
  registry_->RecordShare(session_id, 0, false);
  stats_->RecordShare(session_id, 0, false);
  const auto miner = registry_->Get(session_id);
  // A worker with an empty name is reported under its session id, as for accepted shares.
  events_.ShareRejected(miner && !miner->worker_name.empty() ? miner->worker_name : session_id,
                        reason);
  if (buffer_) {
    buffer_->AddShare({.timestamp = NowSeconds(),
                       .miner_id = session_id,
                       .accepted = false,
                       .reject_reason = reason});
  }
  Emit("stratum:share-rejected",
       nlohmann::ordered_json{{"minerId", session_id}, {"reason", reason}});
}

// Every candidate goes into the history, the ones the node turned down too.
void App::OnBlockFound(const stratum::FoundBlock& block) {
  // Unlike shares, the block row is written straight to the database on this thread and its result
  // is discarded. Without a database the block is only notified.
  if (db_) {
    (void)db_->InsertBlock({.timestamp = NowSeconds(),
                            .height = block.height,
                            .hash = block.hash,
                            .miner_id = block.session_id,
                            .worker = block.worker,
                            .reward = block.reward,
                            .accepted = block.accepted,
                            .reject_reason = block.reject_reason});
  }
  // Both notifications share these figures. The worker and the reward are added only when known,
  // and the reason only on a rejection.
  nlohmann::ordered_json figures{{"height", block.height}, {"hash", block.hash}};
  if (!block.worker.empty()) figures["worker"] = block.worker;
  if (block.reward > 0) figures["reward"] = block.reward;
  // A rejected candidate returns before RecordBlock and the block-found event, so the blocks-found
  // total counts accepted blocks only.
  if (!block.accepted) {
    events_.BlockRejected();
    if (!block.reject_reason.empty()) figures["reason"] = block.reject_reason;
    if (log_) {
      log_->Warnf("app", "Block candidate rejected. Hash: {} Height: {}", block.hash, block.height);
    }
    notifier_.Raise({.kind = notify_kind::kBlockRejected,
                     .severity = "error",
                     .title = fmt::format("Block at height {} rejected by the node", block.height),
                     .figures = figures});
    return;
  }
  notifier_.Raise({.kind = notify_kind::kBlockFound,
                   .severity = "success",
                   .title = block.height > 0 ? fmt::format("Block found at height {}", block.height)
                                       : std::string("Block candidate found (sent to the pool)"),
                   .figures = figures});
  stats_->RecordBlock();
  Emit("stratum:block-found",
       nlohmann::ordered_json{{"hash", block.hash}, {"height", block.height}});
  if (log_) log_->Infof("app", "BLOCK ACCEPTED! Hash: {} Height: {}", block.hash, block.height);
}

// The server's hook for a worker's saved difficulty. It answers 0 both when there is no database
// and when nothing is saved for the worker.
double App::LookupWorkerDiff(const std::string& worker) {
  if (!db_) return 0;
  return db_->GetWorkerDiff(worker).value_or(0);
}

void App::OnDiffChanged(const std::string& worker, double difficulty) {
  // Only named workers are saved, and the write goes through the buffer's thread. Without a buffer
  // the change is not kept at all.
  if (buffer_ && !worker.empty()) {
    buffer_->Post(
        [worker, difficulty](database::DB& db) { return db.SaveWorkerDiff(worker, difficulty); });
  }
}

void App::LoadShareBarsFromDB() {
  if (!db_) return;
  // Reads at most kMaxBars recent accepted shares. A failed read is logged and leaves the current
  // bars untouched.
  auto shares = db_->RecentAcceptedShares(ShareActivity::kMaxBars);
  if (!shares) {
    if (log_) log_->Errorf("app", "failed to load recent share bars: {}", shares.error().Message());
    return;
  }
  std::deque<ShareBarPoint> bars;
  // The database stores seconds and the bars use milliseconds, so a share stored at 1000 s becomes
  // a bar at 1000000 ms.
  for (const auto& share : *shares) bars.push_back({share.timestamp * 1000, share.difficulty});
  shares_.RestoreBars(std::move(bars));
}

}  // namespace orefold::appcore
