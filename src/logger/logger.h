// Logger: the program's one log. Appends one line per entry to "orefold.log",
// keeps the newest 1000 entries in memory for the page and hands each entry to
// the OnNewEntry hook. Any thread may log; write failures never reach the caller.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/unique_fd.h"

namespace orefold::logger {

enum class Level : int { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3 };

// "debug", "info", "warn", "error"; "unknown" for any other value.
std::string_view String(Level level);

// Exact, case-sensitive names; anything else (the empty text included) is info.
Level ParseLevel(std::string_view name);

struct LogEntry {
  std::string Timestamp;  // local time, "2024-03-09 07:05:31"
  std::string Level;      // the level's name
  std::string Component;
  std::string Message;

  bool operator==(const LogEntry&) const = default;
};

// {"timestamp", "level", "component", "message"}, for either JSON flavour.
template <class BasicJSON>
void to_json(BasicJSON& j, const LogEntry& e) {
  j = BasicJSON{{"timestamp", e.Timestamp},
                {"level", e.Level},
                {"component", e.Component},
                {"message", e.Message}};
}

class Logger {
 public:
  static constexpr std::size_t kMaxBuffer = 1000;

  // Creates `directory` (and parents) and opens "orefold.log" in it for appending.
  static Result<std::shared_ptr<Logger>> New(const std::filesystem::path& directory,
                                             std::string_view level_name);

  void SetLevel(std::string_view level_name);

  void Debug(std::string_view component, std::string_view message);
  void Info(std::string_view component, std::string_view message);
  void Warn(std::string_view component, std::string_view message);
  void Error(std::string_view component, std::string_view message);

  template <class... Args>
  void Debugf(std::string_view component, fmt::format_string<Args...> f, Args&&... args) {
    Logf(Level::kDebug, component, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Infof(std::string_view component, fmt::format_string<Args...> f, Args&&... args) {
    Logf(Level::kInfo, component, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Warnf(std::string_view component, fmt::format_string<Args...> f, Args&&... args) {
    Logf(Level::kWarn, component, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Errorf(std::string_view component, fmt::format_string<Args...> f, Args&&... args) {
    Logf(Level::kError, component, f, std::forward<Args>(args)...);
  }

  // Formats only when the level passes the filter.
  template <class... Args>
  void Logf(Level level, std::string_view component, fmt::format_string<Args...> f,
            Args&&... args) {
    if (Enabled(level)) Record(level, component, fmt::format(f, std::forward<Args>(args)...));
  }

  // The newest `n` entries, oldest first; n <= 0 or beyond the count means all.
  std::vector<LogEntry> GetEntries(int n) const;

  // Closes the file; later entries still reach the memory list and the hook.
  void Close();

  // Called for every recorded entry on the logging thread, outside every logger
  // lock. Set it before other threads start logging.
  std::function<void(const LogEntry&)> OnNewEntry;

  explicit Logger(util::UniqueFd file, Level level);

 private:
  bool Enabled(Level level) const;
  void Record(Level level, std::string_view component, std::string message);
  void WriteLine(const std::string& line);

  mutable std::shared_mutex mu_;  // guards level_
  Level level_;
  std::mutex file_mu_;  // serialises whole lines
  util::UniqueFd file_;
  mutable std::shared_mutex entries_mu_;
  std::deque<LogEntry> entries_;
};

}  // namespace orefold::logger
