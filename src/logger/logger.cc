#include "logger/logger.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iterator>
#include <optional>

#include "logger/timestamp.h"

namespace orefold::logger {
namespace {

constexpr std::chrono::milliseconds kGatherTime{25};

LogEntry MakeEntry(Level level, std::string_view component, std::string message) {
  return {std::string(LocalTimestamp(std::time(nullptr))), std::string(String(level)),
          std::string(component), std::move(message)};
}

void AppendLine(std::string& out, const LogEntry& e) {
  fmt::format_to(std::back_inserter(out), "[{}] [{}] [{}] {}\n", e.Timestamp, e.Level,
                 e.Component, e.Message);
}

// "<6>[component] message": journald reads the priority and stamps the time itself.
void AppendJournalLine(std::string& out, const LogEntry& e) {
  const char priority = e.Level == "error" ? '3' : e.Level == "warn" ? '4' : e.Level == "debug" ? '7' : '6';
  fmt::format_to(std::back_inserter(out), "<{}>[{}] {}\n", priority, e.Component, e.Message);
}

// Best effort: a closed or full mirror never holds up the log file.
void WriteMirror(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string_view String(Level level) {
  switch (level) {
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
  }
  return "unknown";
}

Level ParseLevel(std::string_view name) {
  if (name == "debug") return Level::kDebug;
  if (name == "warn") return Level::kWarn;
  if (name == "error") return Level::kError;
  return Level::kInfo;
}

Result<std::shared_ptr<Logger>> Logger::New(const std::filesystem::path& directory,
                                            std::string_view level_name, LoggerOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return Fail("create log dir", orefold::Error(ec.message()));
  auto file = RotatingFile::Open(directory / "orefold.log", options.rotation);
  if (!file) return std::unexpected(file.error());
  return std::make_shared<Logger>(std::move(*file), ParseLevel(level_name), options.queue_lines,
                                  options.mirror_fd);
}

Logger::Logger(RotatingFile file, Level level, std::size_t queue_lines, int mirror_fd)
    : level_(level),
      queue_lines_(queue_lines),
      mirror_fd_(mirror_fd),
      file_(std::move(file)),
      writer_([this] { WriterLoop(); }) {}

Logger::~Logger() { Close(); }

void Logger::SetLevel(std::string_view level_name) {
  level_.store(ParseLevel(level_name), std::memory_order_relaxed);
}

bool Logger::Enabled(Level level) const {
  return level >= level_.load(std::memory_order_relaxed);
}

void Logger::Debug(std::string_view c, std::string_view m) {
  if (Enabled(Level::kDebug)) Record(Level::kDebug, c, std::string(m));
}
void Logger::Info(std::string_view c, std::string_view m) {
  if (Enabled(Level::kInfo)) Record(Level::kInfo, c, std::string(m));
}
void Logger::Warn(std::string_view c, std::string_view m) {
  if (Enabled(Level::kWarn)) Record(Level::kWarn, c, std::string(m));
}
void Logger::Error(std::string_view c, std::string_view m) {
  if (Enabled(Level::kError)) Record(Level::kError, c, std::string(m));
}

// The caller's whole cost: one allocation for the entry and one short lock. The
// entry evicted from the memory list is freed after the lock is released.
void Logger::Record(Level level, std::string_view component, std::string message) {
  auto entry = std::make_shared<const LogEntry>(MakeEntry(level, component, std::move(message)));
  EntryPtr evicted;
  bool wake = false;
  bool closed = false;
  {
    std::lock_guard lock(mu_);
    if (entries_.size() >= kMaxBuffer) {
      evicted = std::move(entries_.front());
      entries_.pop_front();
    }
    entries_.push_back(entry);
    if (!open_) {
      closed = true;
    } else {
      if (queue_.size() < queue_lines_) {
        queue_.push_back(entry);
      } else {
        ++dropped_;
      }
      wake = std::exchange(writer_idle_, false) ||
             (gathering_ && queue_.size() == BatchLines() && std::exchange(gathering_, false));
    }
  }
  if (wake) wake_.notify_one();
  if (closed) Hook(*entry);
}

std::size_t Logger::BatchLines() const {
  return std::max<std::size_t>(queue_lines_ / 4, 1);
}

void Logger::WriterLoop() {
  std::vector<EntryPtr> batch;
  std::unique_lock lock(mu_);
  for (;;) {
    writer_idle_ = true;
    wake_.wait(lock, [this] { return !queue_.empty() || dropped_ > 0 || !open_; });
    writer_idle_ = false;
    // Lines that come within the gathering time go out in the same write: at a
    // steady trickle the writer wakes a few dozen times a second, not per line.
    gathering_ = true;
    wake_.wait_for(lock, kGatherTime, [this] { return !gathering_ || !open_; });
    gathering_ = false;
    if (queue_.empty() && dropped_ == 0) return;  // closing, and everything is written
    batch.swap(queue_);  // the queue gets the last batch's storage back
    const std::uint64_t dropped = std::exchange(dropped_, 0);
    lock.unlock();
    WriteBatch(batch, dropped);
    batch.clear();
    lock.lock();
  }
}

// One write for the batch (the file splits it only where it rotates); the lines
// dropped since the last batch came after all of it, so their count follows it.
void Logger::WriteBatch(const std::vector<EntryPtr>& batch, std::uint64_t dropped) {
  std::string text;
  for (const auto& e : batch) AppendLine(text, *e);
  std::optional<LogEntry> notice;
  if (dropped > 0) {
    notice = MakeEntry(Level::kWarn, "logger",
                       fmt::format("{} log lines dropped: the log could not keep up", dropped));
    AppendLine(text, *notice);
  }
  file_.Append(text);
  if (mirror_fd_ >= 0) {
    std::string mirror;
    for (const auto& e : batch) AppendJournalLine(mirror, *e);
    if (notice) AppendJournalLine(mirror, *notice);
    WriteMirror(mirror_fd_, mirror);
  }

  for (const auto& e : batch) Hook(*e);
  if (notice) {
    {
      std::lock_guard lock(mu_);
      if (entries_.size() >= kMaxBuffer) entries_.pop_front();
      entries_.push_back(std::make_shared<const LogEntry>(*notice));
    }
    Hook(*notice);
  }
}

// A throwing hook must not end the writer (nor, after Close, reach the caller).
void Logger::Hook(const LogEntry& entry) const {
  if (!OnNewEntry) return;
  try {
    OnNewEntry(entry);
  } catch (...) {
  }
}

std::vector<LogEntry> Logger::GetEntries(int n) const {
  std::vector<EntryPtr> newest;
  {
    std::lock_guard lock(mu_);
    const std::size_t count = n <= 0 || static_cast<std::size_t>(n) > entries_.size()
                                  ? entries_.size()
                                  : static_cast<std::size_t>(n);
    newest.assign(entries_.end() - static_cast<std::ptrdiff_t>(count), entries_.end());
  }
  std::vector<LogEntry> copies;
  copies.reserve(newest.size());
  for (const auto& e : newest) copies.push_back(*e);
  return copies;
}

void Logger::Close() {
  std::call_once(closed_, [this] {
    {
      std::lock_guard lock(mu_);
      open_ = false;
    }
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();
    file_.Close();
  });
}

}  // namespace orefold::logger
