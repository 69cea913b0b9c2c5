#include "logger/logger.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace orefold::logger {
namespace {

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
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
                                            std::string_view level_name) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return Fail("create log dir", orefold::Error(ec.message()));
  const auto path = directory / "orefold.log";
  util::UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!file.Valid()) return Fail("open log file", orefold::Error(std::strerror(errno)));
  return std::make_shared<Logger>(std::move(file), ParseLevel(level_name));
}

Logger::Logger(util::UniqueFd file, Level level) : level_(level), file_(std::move(file)) {}

void Logger::SetLevel(std::string_view level_name) {
  const Level level = ParseLevel(level_name);
  std::unique_lock lock(mu_);
  level_ = level;
}

bool Logger::Enabled(Level level) const {
  std::shared_lock lock(mu_);
  return level >= level_;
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

void Logger::Record(Level level, std::string_view component, std::string message) {
  LogEntry entry{LocalTimestamp(), std::string(String(level)), std::string(component),
                 std::move(message)};
  WriteLine(fmt::format("[{}] [{}] [{}] {}\n", entry.Timestamp, entry.Level, entry.Component,
                        entry.Message));
  {
    std::unique_lock lock(entries_mu_);
    if (entries_.size() >= kMaxBuffer) entries_.pop_front();
    entries_.push_back(entry);
  }
  if (OnNewEntry) OnNewEntry(entry);
}

// One write() per line, so lines from several threads never interleave in the file.
// A full disk or a closed file loses the line and nothing else.
void Logger::WriteLine(const std::string& line) {
  std::lock_guard lock(file_mu_);
  if (!file_.Valid()) return;
  std::size_t written = 0;
  while (written < line.size()) {
    const auto n = ::write(file_.Get(), line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

std::vector<LogEntry> Logger::GetEntries(int n) const {
  std::shared_lock lock(entries_mu_);
  const std::size_t count = n <= 0 || static_cast<std::size_t>(n) > entries_.size()
                                ? entries_.size()
                                : static_cast<std::size_t>(n);
  return {entries_.end() - static_cast<std::ptrdiff_t>(count), entries_.end()};
}

void Logger::Close() {
  std::lock_guard lock(file_mu_);
  file_.Reset();
}

}  // namespace orefold::logger
