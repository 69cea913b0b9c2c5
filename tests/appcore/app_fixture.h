// AppLifecycleTest: an App with a recording host, its configuration file and
// data folder in a temporary directory (through the environment), as the
// desktop shell would build it.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "appcore/app.h"
#include "appcore/recording_host.h"
#include "config/config.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "support/temp_dir.h"

namespace orefold::appcore {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `ready` every 20 ms until it holds; false after `timeout`.
inline bool Eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// A loopback port nothing listens on right now, for the Stratum server.
inline int FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// Whether a logged message holds `text`. Read from the log's memory list: the
// file is written in the background.
inline bool LoggedMessage(const App& app, const std::string& text) {
  const auto log = app.GetLogger();
  if (!log) return false;
  for (const auto& entry : log->GetEntries(0)) {
    if (entry.Message.find(text) != std::string::npos) return true;
  }
  return false;
}

class AppLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv(config::kConfigFileEnv, ConfigFile().c_str(), 1);
    ::setenv(config::kDataDirEnv, (dir_ / "data").c_str(), 1);
    app_.SetHost(host_);
  }
  void TearDown() override {
    ::unsetenv(config::kConfigFileEnv);
    ::unsetenv(config::kDataDirEnv);
  }

  fs::path ConfigFile() const { return dir_ / "cfg" / "config.json"; }
  fs::path LogFile() const { return dir_ / "data" / "logs" / "orefold.log"; }
  void WriteConfig(const std::string& text) {
    fs::create_directories(ConfigFile().parent_path());
    std::ofstream(ConfigFile()) << text;
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::RecordingHost> host_ = std::make_shared<testing::RecordingHost>();
  App app_{std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>()};
};

}  // namespace orefold::appcore
