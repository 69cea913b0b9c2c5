// ComponentLog: the program's logger bound to one component name ("stratum",
// "proxy"), skipping every call when no logger was given. Safe from any
// thread (the logger is).
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <utility>

#include "logger/logger.h"

namespace orefold::stratum {

class ComponentLog {
 public:
  ComponentLog(std::shared_ptr<logger::Logger> logger, std::string_view component)
      : logger_(std::move(logger)), component_(component) {}

  const std::shared_ptr<logger::Logger>& Logger() const { return logger_; }

  template <class... Args>
  void Debug(fmt::format_string<Args...> f, Args&&... args) const {
    Log(logger::Level::kDebug, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Info(fmt::format_string<Args...> f, Args&&... args) const {
    Log(logger::Level::kInfo, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Warn(fmt::format_string<Args...> f, Args&&... args) const {
    Log(logger::Level::kWarn, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Error(fmt::format_string<Args...> f, Args&&... args) const {
    Log(logger::Level::kError, f, std::forward<Args>(args)...);
  }

 private:
  template <class... Args>
  void Log(logger::Level level, fmt::format_string<Args...> f, Args&&... args) const {
    if (logger_) logger_->Logf(level, component_, f, std::forward<Args>(args)...);
  }

  std::shared_ptr<logger::Logger> logger_;
  std::string_view component_;  // a literal
};

}  // namespace orefold::stratum
