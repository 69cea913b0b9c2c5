/*
 * Tests Config loading, saving and path logic in a scratch directory. A missing file is written
 * out with defaults, present keys overlay the defaults, and unknown keys vanish on save. Bad files
 * fail with a context prefix and are left untouched, and writes go through a temporary file and a
 * rename. The fixture clears the config-file and data-dir variables around every case because Load
 * and the path getters read them. kDefaultFile is the exact text of a fresh file, so any change to
 * defaults, key order or indentation must be mirrored there.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/json.h"
#include "support/temp_dir.h"

namespace orefold::config {
namespace {

namespace fs = std::filesystem;

// The whole file is read; a missing file gives an empty string rather than an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(path) << text;
}

class ConfigTest : public ::testing::Test {
 protected:
  // Clearing both variables keeps values from the surrounding environment from redirecting where
  // Load or the path getters look.
  void SetUp() override {
    ::unsetenv(kConfigFileEnv);
    ::unsetenv(kDataDirEnv);
  }
  // Reusing SetUp removes whatever a case set, as EnvironmentChoosesFileAndDataDir does, before
  // the next case runs.
  void TearDown() override { SetUp(); }

  // The data directory need not exist, because LoadFrom creates it, as the first case shows.
  fs::path ConfigPath() const { return dir_ / "data" / "config.json"; }

  // EXPECT is used because gtest's ASSERT macros only work in functions returning void.
  Config LoadOrDie(const fs::path& path) {
    auto loaded = Config::LoadFrom(path);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().Message();
    return std::move(*loaded);
  }

  // gtest builds a new fixture per test, so each case gets its own empty directory.
  testing::TempDir dir_;
};

// The file uses two-space indentation and keys in declaration order, and it has no trailing
// newline. Omissible keys such as zmqBlock and split are left out.
constexpr const char* kDefaultFile = R"({
  "node": {
    "host": "127.0.0.1",
    "port": 8332,
    "username": "bitcoin",
    "password": "",
    "useSSL": false
  },
  "stratum": {
    "port": 10333,
    "maxConn": 100,
    "maxConnPerIP": 50,
    "authTimeoutSec": 30,
    "autoStart": false,
    "banDurationMinutes": 10,
    "invalidShareThreshold": 0.5,
    "invalidShareWindow": 10,
    "maxMsgPerSec": 50,
    "maxMsgBurst": 150,
    "maxLineSizeKB": 8,
    "nTimeMaxDriftSec": 7200
  },
  "mining": {
    "coin": "btc",
    "payoutAddress": "",
    "coinbaseTag": "/Orefold/"
  },
  "vardiff": {
    "minDiff": 0.001,
    "startDiff": 1000,
    "maxDiff": 0,
    "targetTimeSec": 15,
    "retargetTimeSec": 90,
    "variancePct": 30
  },
  "app": {
    "theme": "dark",
    "logLevel": "info",
    "electricityCost": 0.1,
    "currencySymbol": "$",
    "currencyCode": "USD",
    "dbMaxSizeMB": 250,
    "lanPage": false,
    "metricsEnabled": false,
    "metricsAddress": "127.0.0.1",
    "metricsPort": 9333,
    "metricsToken": "",
    "blockExplorerURL": "",
    "offlineMinerHours": 24
  },
  "proxy": {
    "url": "stratum+tcp://public-pool.io:21496",
    "workerName": "",
    "password": "x"
  },
  "notify": {
    "desktop": {
      "enabled": true,
      "kinds": []
    },
    "page": {
      "enabled": true,
      "kinds": []
    },
    "webhook": {
      "enabled": false,
      "kinds": []
    },
    "ntfy": {
      "enabled": false,
      "kinds": []
    },
    "discord": {
      "enabled": false,
      "kinds": []
    },
    "telegram": {
      "enabled": false,
      "kinds": []
    },
    "telegramAPI": "https://api.telegram.org",
    "hashrateDropPct": 0
  },
  "miningMode": "proxy"
})";

// A fresh file is compared byte for byte with kDefaultFile and must be readable and writable by
// its owner only.
TEST_F(ConfigTest, MissingFileIsCreatedWithDefaultsInProxyMode) {
  const Config config = LoadOrDie(ConfigPath());
  EXPECT_EQ(config.Get().MiningMode, "proxy");
  EXPECT_EQ(ReadFile(ConfigPath()), kDefaultFile);
  struct stat st {};
  ASSERT_EQ(::stat(ConfigPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds passwords";
}

TEST_F(ConfigTest, EnvironmentChoosesFileAndDataDir) {
  const auto file = dir_ / "elsewhere" / "my.json";
  ::setenv(kConfigFileEnv, file.c_str(), 1);
  auto config = Config::Load();
  ASSERT_TRUE(config.has_value()) << config.error().Message();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(config->LogDir(), file.parent_path() / "logs");
  EXPECT_EQ(config->DBPath(), file.parent_path() / "orefold.db");

  ::setenv(kDataDirEnv, (dir_ / "data-dir").c_str(), 1);
  // Setting the data-dir variable after loading still moves LogDir and DBPath, so they read the
  // environment on each call, while GetPath keeps the loaded file.
  EXPECT_EQ(config->GetPath(), file);
  EXPECT_EQ(config->LogDir(), dir_ / "data-dir" / "logs");
  EXPECT_EQ(config->DBPath(), dir_ / "data-dir" / "orefold.db");
}

// Without a file, DataDir is "." and Save fails at its first step, writing the temporary file.
TEST_F(ConfigTest, DefaultsHaveNoPathAndCannotBeSaved) {
  const Config config = Config::Defaults();
  EXPECT_TRUE(config.GetPath().empty());
  EXPECT_EQ(config.DataDir(), ".");
  const auto saved = config.Save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().Message().starts_with("write config tmp: "));
}

// A file without miningMode means solo, unlike the proxy written into a fresh file. Every other
// section takes its defaults.
TEST_F(ConfigTest, EmptyObjectLoadsDefaultsInSoloMode) {
  fs::create_directories(ConfigPath().parent_path());
  WriteFile(ConfigPath(), "{}");
  const Settings s = LoadOrDie(ConfigPath()).Get();
  EXPECT_EQ(s.MiningMode, "solo");
  EXPECT_EQ(s.Stratum.Port, 10333);
  EXPECT_EQ(s.Vardiff.MinDiff, 0.001);
  EXPECT_EQ(s.Proxy.Password, "x");
  EXPECT_FALSE(s.Proxy.Split.has_value());
}

TEST_F(ConfigTest, PresentKeysReplaceDefaultsAndUnknownKeysAreDropped) {
  fs::create_directories(ConfigPath().parent_path());
  // Known keys are mixed with bogus, an unknown section, and with a split that sets only one
  // field.
  WriteFile(ConfigPath(), R"({"node":{"port":18443,"zmqBlock":"tcp://127.0.0.1:28332"},
    "vardiff":{"startDiff":2.5},"bogus":{"x":1},"proxy":{"split":{"splitPercentA":70}},
    "miningMode":"proxy"})");
  Config config = LoadOrDie(ConfigPath());
  const Settings s = config.Get();
  EXPECT_EQ(s.Node.Port, 18443);
  EXPECT_EQ(s.Node.Host, "127.0.0.1");
  EXPECT_EQ(s.Node.ZMQBlock, "tcp://127.0.0.1:28332");
  EXPECT_EQ(s.Vardiff.StartDiff, 2.5);
  ASSERT_TRUE(s.Proxy.Split.has_value());
  EXPECT_EQ(s.Proxy.Split->SplitPercentA, 70);
  // Fields missing inside split take their defaults too, so Enabled is false.
  EXPECT_FALSE(s.Proxy.Split->Enabled);

  // Save writes the full settings: bogus is gone and split is filled out with a defaulted poolB.
  ASSERT_TRUE(config.Save().has_value());
  const std::string saved = ReadFile(ConfigPath());
  EXPECT_EQ(saved.find("bogus"), std::string::npos);
  // Inner keys at six spaces place split one level inside proxy.
  EXPECT_NE(saved.find(R"("split": {
      "enabled": false,
      "poolB": {
        "url": "",
        "workerName": "",
        "password": ""
      },
      "splitPercentA": 70
    })"),
            std::string::npos)
      << saved;
}

// Default Settings emit none of the four omissible keys; setting each one makes it appear.
TEST_F(ConfigTest, OmissibleKeysAppearOnlyWhenSet) {
  Settings s;
  for (const char* key : {"zmqBlock", "fallbackPollSec", "passThrough", "split"}) {
    EXPECT_EQ(ToJSON(s)->find(key), std::string::npos) << key;
  }
  s.Node.ZMQBlock = "tcp://127.0.0.1:1";
  s.Node.FallbackPollSec = 5;
  s.Proxy.PassThrough = true;
  s.Proxy.Split = SplitConfig{};
  for (const char* key : {"zmqBlock", "fallbackPollSec", "passThrough", "split"}) {
    EXPECT_NE(ToJSON(s)->find(key), std::string::npos) << key;
  }
}

// Each message names the JSON path of the bad value, e.g. stratum.port. A quoted number, a
// fraction and an out-of-range number are all refused as integers.
TEST_F(ConfigTest, BadFilesFailWithContextAndAreLeftAlone) {
  const struct {
    const char* text;
    const char* message_start;
  } cases[] = {
      {"not json", "parse config: parse error at line 1, column 2"},
      {"[1,2]", "parse config: expected a JSON object, got array"},
      {R"({"stratum":{"port":"10333"}})",
       R"(parse config: stratum.port: expected an integer in range, got "10333")"},
      {R"({"stratum":{"port":3.5}})", "parse config: stratum.port: expected an integer in range"},
      {R"({"node":{"port":99999999999}})", "parse config: node.port: expected an integer in range"},
      {R"({"node":{"useSSL":1}})", "parse config: node.useSSL: expected a boolean, got 1"},
      {R"({"proxy":{"split":{"poolB":[]}}})",
       "parse config: proxy.split.poolB: expected an object"},
      {R"({"node":"x"})", "parse config: node: expected an object"},
  };
  fs::create_directories(ConfigPath().parent_path());
  for (const auto& c : cases) {
    WriteFile(ConfigPath(), c.text);
    const auto loaded = Config::LoadFrom(ConfigPath());
    ASSERT_FALSE(loaded.has_value()) << c.text;
    EXPECT_TRUE(loaded.error().Message().starts_with(c.message_start)) << loaded.error().Message();
    // The file on disk must be unchanged, so a failed load does not replace it with defaults.
    EXPECT_EQ(ReadFile(ConfigPath()), c.text);
  }
}

TEST_F(ConfigTest, UnreadableAndUncreatableLocations) {
  // A directory sitting at the file's path makes the read step fail.
  fs::create_directories(ConfigPath());  // a directory where the file should be
  const auto read = Config::LoadFrom(ConfigPath());
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().Message().starts_with("read config: ")) << read.error().Message();

  WriteFile(dir_ / "plain-file", "x");
  // A regular file in the parent chain makes directory creation fail.
  const auto created = Config::LoadFrom(dir_ / "plain-file" / "sub" / "config.json");
  ASSERT_FALSE(created.has_value());
  EXPECT_TRUE(created.error().Message().starts_with("create config dir: "))
      << created.error().Message();
}

TEST_F(ConfigTest, FailedRenameLeavesNoTempFileAndKeepsTarget) {
  const auto target = dir_ / "target";
  // A directory holding a child cannot be replaced by rename, which forces the final step to fail.
  fs::create_directories(target / "child");  // rename over a non-empty directory fails
  const auto written = WriteFileAtomic(target, "{}");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().Message().starts_with("rename config: "));
  // The temporary file is target.tmp, beside the target, and must be removed after the failed
  // rename.
  EXPECT_FALSE(fs::exists(dir_ / "target.tmp"));
  EXPECT_TRUE(fs::is_directory(target / "child"));
}

TEST_F(ConfigTest, UpdateReplacesEverySectionKeepsPathAndSaves) {
  Config config = LoadOrDie(ConfigPath());
  Settings next;
  next.Mining.PayoutAddress = "bc1qexample";
  next.Stratum.Port = 3333;
  // Aggregate order is Enabled, then PoolB (URL, worker name, password), then SplitPercentA.
  next.Proxy.Split = SplitConfig{true, {"pool-b:1", "w", "p"}, 30};
  next.MiningMode = "solo";
  ASSERT_TRUE(config.Update(next).has_value());
  // Update keeps the loaded path and saves there, which the reload below confirms from disk.
  EXPECT_EQ(config.GetPath(), ConfigPath());

  const Settings reloaded = LoadOrDie(ConfigPath()).Get();
  EXPECT_EQ(reloaded.Mining.PayoutAddress, "bc1qexample");
  EXPECT_EQ(reloaded.Stratum.Port, 3333);
  ASSERT_TRUE(reloaded.Proxy.Split.has_value());
  EXPECT_EQ(reloaded.Proxy.Split->PoolB.URL, "pool-b:1");
  EXPECT_EQ(reloaded.MiningMode, "solo");
}

}  // namespace
}  // namespace orefold::config
