// SettingsAppTest: an App started from a configuration the test writes, with
// the configuration file, the data folder and the node's application-data
// folder (OREFOLD_APPDATA) in a temporary directory, and the Stratum server
// bound to loopback. The App is shut down when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "appcore/app.h"
#include "config/config.h"
#include "miner/registry.h"
#include "miner/stats_aggregator.h"
#include "node/node_location.h"
#include "support/temp_dir.h"

namespace orefold::appcore::testing {

// One row of a table of settings updates: what the page sends and what the
// row expects to follow.
struct UpdateCase {
  const char* name;
  nlohmann::json update;
  const char* expected;
};

inline std::string UpdateCaseName(const ::testing::TestParamInfo<UpdateCase>& info) {
  return info.param.name;
}

class SettingsAppTest : public ::testing::Test {
 protected:
  SettingsAppTest() {
    ::setenv(config::kConfigFileEnv, ConfigPath().c_str(), 1);
    ::setenv(config::kDataDirEnv, (dir_ / "data").c_str(), 1);
    ::setenv(node::kAppDataEnv, AppData().c_str(), 1);
    ::setenv("OREFOLD_LISTEN_HOST", "127.0.0.1", 1);
  }
  ~SettingsAppTest() override {
    if (started_) app_.OnShutdown();
    for (const char* name :
         {config::kConfigFileEnv, config::kDataDirEnv, node::kAppDataEnv, "OREFOLD_LISTEN_HOST"}) {
      ::unsetenv(name);
    }
  }

  // Writes `config` as the configuration file and starts the App from it.
  void Start(const nlohmann::json& config) {
    std::filesystem::create_directories(ConfigPath().parent_path());
    std::ofstream(ConfigPath()) << config.dump(2);
    app_.OnStartup();
    started_ = true;
  }

  std::filesystem::path ConfigPath() const { return dir_ / "cfg" / "config.json"; }
  std::filesystem::path AppData() const { return dir_ / "home"; }
  std::string SavedText() const {
    std::ifstream in(ConfigPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  config::Settings Live() const { return app_.GetConfigObject()->Get(); }
  // Whether the log holds a line with exactly this message.
  bool Logged(const std::string& message) const {
    for (const auto& entry : app_.GetLogger()->GetEntries(0)) {
      if (entry.Message == message) return true;
    }
    return false;
  }

  orefold::testing::TempDir dir_;
  App app_{std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>()};
  bool started_ = false;
};

}  // namespace orefold::appcore::testing
