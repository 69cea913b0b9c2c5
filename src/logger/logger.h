// Logger: the program's one log. Keeps the newest 1000 entries in memory for the
// page, and queues each entry for one writer thread, which appends it as a line
// to "orefold.log" (rotated at a size limit) and hands it to the OnNewEntry hook.
// Any thread may log; a caller never waits for the disk: when the queue is full
// the line is dropped, and the writer later logs how many were. Write failures
// never reach the caller.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logger/rotating_file.h"
#include "util/error.h"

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

struct LoggerOptions {
  RotationLimits rotation;
  std::size_t queue_lines = 8192;  // lines waiting for the writer before they are dropped
  // Where the writer also sends each line, with a syslog priority prefix and no
  // time stamp (standard error under systemd, whose journal adds both); -1: nowhere.
  int mirror_fd = -1;
};

class Logger {
 public:
  static constexpr std::size_t kMaxBuffer = 1000;

  // Creates `directory` (and parents) and opens "orefold.log" in it for appending,
  // rotating it first when it is already at the size limit.
  static Result<std::shared_ptr<Logger>> New(const std::filesystem::path& directory,
                                             std::string_view level_name,
                                             LoggerOptions options = {});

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

  // Writes what is queued, stops the writer and closes the file; later entries
  // still reach the memory list and the hook. Called by the destructor; never
  // call it from the hook.
  void Close();

  // Called for every entry that reaches the writer (dropped lines do not), in
  // the order they were recorded, on the writer thread after the entry's line
  // was written, outside every logger lock; the writer's own "lines dropped"
  // entry comes through it too. After Close() it is called on the logging
  // thread instead. Set it before anything is logged.
  std::function<void(const LogEntry&)> OnNewEntry;

  Logger(RotatingFile file, Level level, std::size_t queue_lines = LoggerOptions{}.queue_lines,
         int mirror_fd = -1);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  using EntryPtr = std::shared_ptr<const LogEntry>;

  bool Enabled(Level level) const;
  void Record(Level level, std::string_view component, std::string message);
  void WriterLoop();
  // Queued lines that end the gathering time early.
  std::size_t BatchLines() const;
  void WriteBatch(const std::vector<EntryPtr>& batch, std::uint64_t dropped);
  void Hook(const LogEntry& entry) const;

  std::atomic<Level> level_;
  const std::size_t queue_lines_;
  const int mirror_fd_;

  mutable std::mutex mu_;  // guards entries_ through open_
  std::deque<EntryPtr> entries_;
  std::vector<EntryPtr> queue_;  // recorded, not yet taken by the writer
  std::uint64_t dropped_ = 0;    // since the writer last reported
  bool writer_idle_ = false;     // waiting on wake_, not yet woken
  bool gathering_ = false;       // the writer lets a batch build up before writing it
  bool open_ = true;             // false once Close() began
  std::condition_variable wake_;
  std::once_flag closed_;

  RotatingFile file_;    // the writer's alone until it has stopped
  std::jthread writer_;  // last: starts once the rest is built
};

}  // namespace orefold::logger
