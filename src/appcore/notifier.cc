/*
 * Collects events from the hooks and from its own checks, stores each in the database or a
 * 200-entry in-memory history, pushes it to the page and the desktop, and queues it for the
 * enabled webhook channels. Hooks update the detectors, node state and pool state under mu_ and
 * append to pending_. The worker thread that Start launches drains pending_, adds offline-miner
 * events and calls Publish outside the lock. Delivery outcomes come back through OnDelivered,
 * which updates the stored and in-memory records. The detectors and the sender stay empty until
 * Start runs, and Stop joins the worker before it drops the sender.
 */
#include "appcore/notifier.h"

#include <fmt/format.h>

#include <algorithm>

#include "appcore/notify_bodies.h"
#include "config/webhook_url.h"
#include "database/db.h"
#include "http/client.h"
#include "util/clock.h"

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;
using JSON = nlohmann::ordered_json;

// Entries beyond this count fall off the old end of the in-memory history, which is kept newest
// first.
constexpr std::size_t kMemoryKept = 200;
// Consecutive unreachable reports needed before node-down is raised, so a single failed probe
// stays silent.
constexpr int kNodeFailuresBeforeDown = 2;

// Wall-clock milliseconds for stored and sent timestamps; the limits and detectors use the steady
// clock instead.
std::int64_t NowMillis() {
  return util::UnixMillis(util::RealClock().WallNow());
}

// A disabled channel gets nothing. An enabled channel always gets test messages, gets every kind
// when its Kinds list is empty, and otherwise gets only the listed kinds.
bool KindEnabled(const config::NotifyChannel& channel, const std::string& kind) {
  if (!channel.Enabled) return false;
  if (kind == notify_kind::kTest || channel.Kinds.empty()) return true;
  return std::ranges::find(channel.Kinds, kind) != channel.Kinds.end();
}

// Maps a channel name to its settings block; any other name gives null, which TestNotifyChannel
// reports as an unknown channel.
const config::NotifyChannel* Channel(const config::NotifyConfig& s, const std::string& name) {
  if (name == "desktop") return &s.Desktop;
  if (name == "page") return &s.Page;
  if (name == "webhook") return &s.Webhook;
  if (name == "ntfy") return &s.Ntfy;
  if (name == "discord") return &s.Discord;
  if (name == "telegram") return &s.Telegram;
  return nullptr;
}

// The channels PostWebhooks offers each event to, in this order; every name here has a block in
// Channel, so that result is dereferenced without a check.
constexpr const char* kWebhookChannels[] = {"webhook", "ntfy", "discord", "telegram"};

// Parses the stored JSON text with exceptions off, so a malformed figures or delivery column
// yields a discarded value instead of a throw; the view is derived from the kind, not read from
// the row.
Notification FromEntry(const database::NotificationEntry& e) {
  return {.id = e.id,
          .time = e.timestamp_ms,
          .kind = e.kind,
          .severity = e.severity,
          .title = e.title,
          .figures = JSON::parse(e.figures, nullptr, false),
          .read = e.read,
          .delivery = JSON::parse(e.delivery, nullptr, false),
          .view = NotifyView(e.kind)};
}

}  // namespace

// Stopping here joins the worker before the members it uses are destroyed.
Notifier::~Notifier() {
  Stop();
}

// Divides a limit by time_scale and truncates to the steady clock's tick: with a scale of 60, 10
// min becomes 10 s.
std::chrono::steady_clock::duration Notifier::Scaled(
    std::chrono::steady_clock::duration limit) const {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit / env_.time_scale);
}

void Notifier::Start(NotifierEnvironment environment) {
  env_ = std::move(environment);
  // The negated comparison also catches NaN, so any scale below 1, or one that is not a number,
  // falls back to real time.
  if (!(env_.time_scale >= 1)) env_.time_scale = 1;
  if (!env_.perform) env_.perform = [](const http::Request& r) { return http::Perform(r); };
  const auto now = std::chrono::steady_clock::now();
  {
    // The detectors are built under the lock because the hooks on other threads test and use them
    // through mu_.
    std::lock_guard lock(mu_);
    offline_.emplace(OfflineLimits{.min_silence = Scaled(10min), .reconnect_grace = Scaled(2min)});
    best_.emplace(now, Scaled(10min), Scaled(10min));
    hashrate_.emplace(Scaled(1h), Scaled(10min));
  }
  // The sender reports each outcome through OnDelivered. It is created before the worker starts,
  // so Publish always finds it.
  sender_ = std::make_unique<WebhookSender>(
      SenderOptions{.first_backoff = Scaled(2s), .window = Scaled(1min)}, env_.perform,
      [this](const std::string& channel, const NotifyMessage& message, bool sent,
             const std::string& answer) { OnDelivered(channel, message, sent, answer); });
  worker_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void Notifier::Stop() {
  // Assigning an empty jthread requests stop on the worker and joins it, so no Publish is still
  // running when the sender is destroyed on the next line.
  worker_ = {};
  sender_.reset();
}

void Notifier::Raise(NotifyEvent event) {
  {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(event));
  }
  // The lock is released before notifying, so the woken worker does not block at once on mu_.
  wake_.notify_one();
}

void Notifier::Run(std::stop_token stop) {
  // The tick never drops below 50 ms: at a scale of 60, Scaled(1s) is about 16 ms, so the tick
  // stays 50 ms. The tick bounds how late an offline miner is noticed.
  const auto tick = std::max<std::chrono::steady_clock::duration>(Scaled(1s), 50ms);
  while (!stop.stop_requested()) {
    std::vector<NotifyEvent> events;
    {
      std::unique_lock lock(mu_);
      // Returns on a queued event, a stop request or the tick. The swap then takes the whole queue
      // in one step, and the hooks keep appending to a fresh vector.
      wake_.wait_for(lock, stop, tick, [this] { return !pending_.empty(); });
      events.swap(pending_);
      if (offline_) {
        // Check runs on every pass, whether woken by the tick or by an event; each change it
        // returns becomes a miner-offline event published with the queued ones.
        for (const MinerChange& change : offline_->Check(std::chrono::steady_clock::now())) {
          events.push_back(
              {.kind = notify_kind::kMinerOffline,
               .severity = "warning",
               .title = fmt::format("Miner {} is offline", change.worker),
               .figures = {
                   {"worker", change.worker},
                   {"reason", change.reason},
                   {"silentSeconds",
                    std::chrono::duration_cast<std::chrono::seconds>(change.silent_for).count()}}});
        }
      }
    }
    // Published outside the lock because Publish takes mu_ itself, and the database write and
    // callbacks would otherwise hold up every hook.
    for (const NotifyEvent& event : events) Publish(event);
  }
}

void Notifier::Publish(const NotifyEvent& event) {
  // One settings snapshot serves the whole event, so the toast, desktop and webhook decisions
  // agree even if the settings change meanwhile.
  const config::NotifyConfig settings = env_.settings ? env_.settings() : config::NotifyConfig{};
  // The replace handler turns invalid UTF-8 in the figures into replacement characters instead of
  // throwing.
  const database::NotificationEntry entry{
      .timestamp_ms = NowMillis(),
      .kind = event.kind,
      .severity = event.severity,
      .title = event.title,
      .figures = event.figures.dump(-1, ' ', false, JSON::error_handler_t::replace)};
  std::int64_t id = 0;
  if (env_.db) {
    auto inserted = env_.db->InsertNotification(entry);
    if (!inserted && env_.log) {
      env_.log->Errorf("notify", "store notification: {}", inserted.error().Message());
    }
    // The id stays 0 without a database or when the insert fails; the memory counter then numbers
    // the record under the lock below.
    id = inserted.value_or(0);
  }
  Notification record = FromEntry(entry);
  {
    std::lock_guard lock(mu_);
    if (id == 0) id = next_memory_id_++;
    record.id = id;
    // Newest first: once the cap is reached, each new entry pushes the oldest one out.
    memory_.push_front(record);
    if (memory_.size() > kMemoryKept) memory_.pop_back();
  }
  if (env_.log) env_.log->Infof("notify", "event {}: {}", event.kind, event.title);
  if (env_.emit) {
    JSON payload = record;
    // The page always receives the event for its list; toast only says whether to pop it up,
    // following the Page channel's kinds.
    payload["toast"] = KindEnabled(settings.Page, event.kind);
    env_.emit("notify:event", payload);
  }
  if (env_.desktop && KindEnabled(settings.Desktop, event.kind)) env_.desktop(event);
  // Each event starts as a message with a count of 1 that covers its one id.
  PostWebhooks(settings, NotifyMessage{.event = event, .time_ms = record.time, .ids = {id}});
}

// Builds the channel's request builder from the current settings, or returns nothing when the
// channel is unknown or its address or credentials are unusable; the caller fills in the message.
// The lambdas capture copies of the URL, token and chat, so they do not depend on the settings
// object.
std::optional<Delivery> Notifier::WebhookDelivery(const config::NotifyConfig& s,
                                                  const std::string& channel,
                                                  const NotifyMessage& message) const {
  (void)message;
  const config::NotifyChannel* c = Channel(s, channel);
  if (!c) return std::nullopt;
  // Telegram needs a token, a chat id and a valid API base; it does not use the channel's URL.
  if (channel == "telegram") {
    if (c->Token.empty() || c->ChatID.empty()) return std::nullopt;
    if (!config::CheckNotifyURL(s.TelegramAPI, "Telegram API URL")) return std::nullopt;
    return Delivery{channel,
                    {},
                    [api = s.TelegramAPI, token = c->Token, chat = c->ChatID](
                        const NotifyMessage& m) { return TelegramRequest(m, api, token, chat); }};
  }
  // Loading a file does not validate it: the address rule is kept here too.
  if (c->URL.empty() || !config::CheckNotifyURL(c->URL, channel)) return std::nullopt;
  std::function<http::Request(const NotifyMessage&)> build;
  if (channel == "webhook") {
    build = [url = c->URL](const NotifyMessage& m) { return WebhookRequest(m, url); };
  } else if (channel == "ntfy") {
    build = [url = c->URL](const NotifyMessage& m) { return NtfyRequest(m, url); };
  } else {
    // Reached only for discord: the callers pass just the four webhook names here, because page
    // and desktop are handled before this call.
    build = [url = c->URL](const NotifyMessage& m) { return DiscordRequest(m, url); };
  }
  return Delivery{channel, {}, std::move(build)};
}

void Notifier::PostWebhooks(const config::NotifyConfig& settings, const NotifyMessage& message) {
  if (!sender_) return;
  for (const char* channel : kWebhookChannels) {
    // The enabled and kind filter runs first, so a disabled channel with a bad address logs no
    // warning.
    if (!KindEnabled(*Channel(settings, channel), message.event.kind)) continue;
    auto delivery = WebhookDelivery(settings, channel, message);
    if (!delivery) {
      if (env_.log) env_.log->Warnf("notify", "{}: not sent, its address is not usable", channel);
      continue;
    }
    // Every channel gets the same message; its ids let OnDelivered mark each stored row.
    delivery->message = message;
    sender_->Post(std::move(*delivery));
  }
}

// The sender calls this with each outcome. A merged burst carries several ids, and each one is
// marked sent or failed for this channel in the database and in memory before the page is told.
void Notifier::OnDelivered(const std::string& channel, const NotifyMessage& message, bool sent,
                           const std::string& answer) {
  const std::string state = sent ? "sent" : "failed";
  if (env_.db) {
    // Database errors are ignored here; the memory record, the log and the page event are still
    // updated.
    for (const std::int64_t id : message.ids) {
      (void)env_.db->SetNotificationDelivery(id, channel, state);
    }
  }
  {
    std::lock_guard lock(mu_);
    for (Notification& n : memory_) {
      if (std::ranges::find(message.ids, n.id) != message.ids.end()) n.delivery[channel] = state;
    }
  }
  if (env_.log) {
    if (sent) {
      env_.log->Infof("notify", "{} sent via {} ({})", message.event.kind, channel, answer);
    } else {
      env_.log->Warnf("notify", "{} via {} failed: {}", message.event.kind, channel, answer);
    }
  }
  if (env_.emit) {
    env_.emit("notify:delivery",
              JSON{{"ids", message.ids}, {"channel", channel}, {"state", state}});
  }
}

// Miners without a worker name cannot be told apart across reconnects: not watched.
void Notifier::MinerConnected(const std::string& worker) {
  if (worker.empty()) return;
  std::lock_guard lock(mu_);
  if (offline_) offline_->Connected(worker, std::chrono::steady_clock::now());
}

void Notifier::MinerDisconnected(const std::string& worker) {
  if (worker.empty()) return;
  std::lock_guard lock(mu_);
  if (offline_) offline_->Disconnected(worker, std::chrono::steady_clock::now());
}

void Notifier::ForgetMiners() {
  std::lock_guard lock(mu_);
  if (offline_) offline_->Clear();
}

// The caller must hold mu_, because this appends to pending_ without locking; Share calls it
// inside its lock and notifies the worker afterwards.
void Notifier::RaiseChange(const MinerChange& change) {
  pending_.push_back(
      {.kind = notify_kind::kMinerOnline,
       .severity = "success",
       .title = fmt::format("Miner {} is back online", change.worker),
       .figures = {{"worker", change.worker},
                   {"offlineSeconds",
                    std::chrono::duration_cast<std::chrono::seconds>(change.silent_for).count()}}});
}

void Notifier::Share(const std::string& worker, double difficulty, double expected_interval) {
  const auto now = std::chrono::steady_clock::now();
  // Whole days since the Unix epoch from the wall clock: 172,800,001 ms gives day 2. The
  // best-share watch gets this together with the steady time.
  const std::int64_t day = NowMillis() / 86'400'000;
  bool raised = false;
  {
    std::lock_guard lock(mu_);
    // Before Start, or for an unnamed worker, nothing is tracked, and the best-share check is
    // skipped too.
    if (!offline_ || worker.empty()) return;
    if (auto change =
            offline_->Share(worker, std::chrono::duration<double>(expected_interval), now)) {
      RaiseChange(*change);
      raised = true;
    }
    for (NotifyEvent& event : best_->Share(worker, difficulty, day, now)) {
      pending_.push_back(std::move(event));
      raised = true;
    }
  }
  // Notified after the lock is released; raised keeps an ordinary share from waking the worker.
  if (raised) wake_.notify_one();
}

void Notifier::RestoreBestShare(double best) {
  std::lock_guard lock(mu_);
  if (best_) best_->Restore(best);
}

void Notifier::FleetHashrate(double hashrate) {
  // Settings are read before locking; without a settings source the percent is 0, which is passed
  // to the watch as it is.
  const int percent = env_.settings ? env_.settings().HashrateDropPct : 0;
  std::optional<NotifyEvent> event;
  {
    std::lock_guard lock(mu_);
    if (hashrate_) event = hashrate_->Sample(hashrate, percent, std::chrono::steady_clock::now());
  }
  // Raise takes mu_ itself, so the event is raised only after the lock scope ends.
  if (event) Raise(std::move(*event));
}

void Notifier::NodeReachable(bool reachable, bool synced) {
  std::vector<NotifyEvent> events;
  {
    std::lock_guard lock(mu_);
    // Counts consecutive failures, and any reachable report resets the count. Trace: the first
    // failure makes 1, the second makes 2 and raises node-down, and a third makes 3, not 2, so
    // there is no repeat.
    node_failures_ = reachable ? 0 : node_failures_ + 1;
    // node_up_ is empty until the first report, and value_or(true) treats that as up, so a node
    // unreachable from the start still reports down after two failures.
    if (!reachable && node_failures_ == kNodeFailuresBeforeDown && node_up_.value_or(true)) {
      node_up_ = false;
      events.push_back({.kind = notify_kind::kNodeDown,
                        .severity = "error",
                        .title = "The node is unreachable"});
    } else if (reachable && node_up_ == false) {
      // Only a node first marked down gets a back event; the first reachable report after start
      // raises nothing, because node_up_ is still empty.
      events.push_back(
          {.kind = notify_kind::kNodeUp, .severity = "success", .title = "The node is back"});
    }
    if (reachable) node_up_ = true;
    // Only a change from synced to not synced, seen while reachable, raises an event. node_synced_
    // starts true, so a node unsynced at start is reported once, and reports while unreachable
    // leave the stored sync state alone.
    if (reachable && node_synced_ && !synced) {
      events.push_back({.kind = notify_kind::kNodeNotSynced,
                        .severity = "warning",
                        .title = "The node is not synced"});
    }
    if (reachable) node_synced_ = synced;
  }
  for (NotifyEvent& event : events) Raise(std::move(event));
}

// A single pool: down and back. The split: one pool down while the other
// is up is a failover (all work goes to the other), its return resumes the
// split; both down are two pools down. The split's own alternation between
// the pools is no event; a switch the user asks for is (SwitchActivePool).
void Notifier::Pools(const PoolSnapshot& now) {
  std::vector<NotifyEvent> events;
  {
    std::lock_guard lock(mu_);
    // The new snapshot is stored even when no comparison follows, so a mode change only sets the
    // baseline for the next call.
    const PoolSnapshot before = std::exchange(pools_, now);
    // No event when either snapshot has no pool or the two differ in split mode.
    if (!before.proxy || !now.proxy || before.split != now.split) return;
    const auto event = [](const char* kind, const char* severity, std::string title,
                          const std::string& pool) {
      return NotifyEvent{.kind = kind,
                         .severity = severity,
                         .title = std::move(title),
                         .figures = {{"pool", pool}}};
    };
    if (!now.split) {
      if (before.connected && !now.connected) {
        events.push_back(event(notify_kind::kPoolDown, "error", "The pool is down", "pool"));
      } else if (!before.connected && now.connected) {
        events.push_back(event(notify_kind::kPoolUp, "success", "The pool is back", "pool"));
      }
    } else {
      const auto watch = [&](bool was, bool is, bool other, const std::string& name,
                             const std::string& other_name) {
        if (was && !is) {
          events.push_back(other ? event(notify_kind::kPoolFailover, "warning",
                                         fmt::format("Pool {} is down: all work goes to pool {}",
                                                     name, other_name),
                                         name)
                                 : event(notify_kind::kPoolDown, "error",
                                         fmt::format("Pool {} is down", name), name));
        } else if (!was && is) {
          events.push_back(other ? event(notify_kind::kPoolReturn, "success",
                                         fmt::format("Pool {} is back: the split resumes", name),
                                         name)
                                 : event(notify_kind::kPoolUp, "success",
                                         fmt::format("Pool {} is back", name), name));
        }
      };
      // Each pool is judged against the other pool's current state. If A and B are both up and A
      // drops, that is a failover for A; if both drop at once, that gives two pool-down events,
      // since each sees the other down.
      watch(before.a_up, now.a_up, now.b_up, "A", "B");
      watch(before.b_up, now.b_up, now.a_up, "B", "A");
    }
  }
  // Raised after the lock scope, because Raise takes mu_.
  for (NotifyEvent& event : events) Raise(std::move(event));
}

std::vector<Notification> Notifier::GetNotifications(int limit) const {
  // Bounds the request to 1..500 rows.
  limit = std::clamp(limit, 1, 500);
  if (env_.db) {
    // Database rows come first; if the query fails, the in-memory history answers instead.
    if (auto rows = env_.db->RecentNotifications(limit)) {
      std::vector<Notification> list;
      for (const auto& row : *rows) list.push_back(FromEntry(row));
      return list;
    }
  }
  std::lock_guard lock(mu_);
  const auto count = std::min<std::size_t>(memory_.size(), static_cast<std::size_t>(limit));
  // memory_ is newest first, so the first count entries are the latest ones.
  return {memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(count)};
}

Status Notifier::MarkNotificationsRead() {
  {
    std::lock_guard lock(mu_);
    // Memory is marked even when there is a database, so the fallback list agrees; the result
    // returned is the database's.
    for (Notification& n : memory_) n.read = true;
  }
  if (env_.db) return env_.db->MarkNotificationsRead();
  return {};
}

// Tests one channel by name without checking its Enabled flag or kind filter. Page and desktop
// answer at once; the others need a usable address and report SendNow's answer or its error text.
ChannelTest Notifier::TestNotifyChannel(const std::string& channel) {
  const config::NotifyConfig settings = env_.settings ? env_.settings() : config::NotifyConfig{};
  const NotifyEvent event{.kind = notify_kind::kTest,
                          .title = "Test notification from Orefold",
                          .figures = {{"channel", channel}}};
  ChannelTest test{.channel = channel};
  // The page test emits a toast-flagged event that is neither stored nor added to the history.
  if (channel == "page") {
    if (env_.emit) {
      JSON payload = Notification{.time = NowMillis(),
                                  .kind = event.kind,
                                  .severity = "info",
                                  .title = event.title,
                                  .view = "dashboard"};
      payload["toast"] = true;
      env_.emit("notify:event", payload);
    }
    test.ok = true;
    test.answer = "shown on the page";
    return test;
  }
  if (channel == "desktop") {
    // The desktop hook answers false when there is no window; a missing hook also counts as a
    // failure.
    test.ok = env_.desktop && env_.desktop(event);
    test.answer = test.ok ? "handed to the desktop's notification service"
                          : "no desktop: the program runs without a window";
    return test;
  }
  if (!Channel(settings, channel)) {
    test.answer = "unknown channel";
    return test;
  }
  const NotifyMessage message{.event = event, .time_ms = NowMillis()};
  auto delivery = WebhookDelivery(settings, channel, message);
  // This covers both an unusable address and a notifier that was never started.
  if (!delivery || !sender_) {
    test.answer = "not set up: save a valid address first";
    return test;
  }
  delivery->message = message;
  auto answer = sender_->SendNow(*delivery);
  test.ok = answer.has_value();
  test.answer = answer ? *answer : answer.error().Message();
  return test;
}

std::vector<NotifyDeliveryCounts> Notifier::DeliveryCounts() const {
  std::vector<NotifyDeliveryCounts> list;
  // Empty before Start and after Stop.
  if (!sender_) return list;
  for (const auto& [channel, counts] : sender_->Counts()) {
    list.push_back({.channel = channel, .sent = counts.sent, .failed = counts.failed});
  }
  return list;
}

}  // namespace orefold::appcore
