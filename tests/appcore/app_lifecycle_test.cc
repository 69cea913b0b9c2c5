/*
 * Checks App's start-up and shut-down path and its window handling against a RecordingHost.
 * OnStartup creates the configuration, log and database under the temporary directory and falls
 * back to defaults when the configuration file or the log folder is unusable. OnShutdown saves the
 * configuration and writes the final log line to disk. A close request minimises until Shutdown is
 * asked, title-bar operations reach the host as named calls, and an App without a host drops them.
 * A second fixture binds to loopback and writes solo or proxy configurations to exercise
 * StartStratum, StopStratum and the delayed auto-start that shutdown cancels.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "appcore/app_fixture.h"

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;

// The configuration file is removed before shutdown, so finding it again afterwards proves that
// OnShutdown wrote it.
TEST_F(AppLifecycleTest, StartupCreatesConfigAndLogAndShutdownSaves) {
  app_.OnStartup();
  EXPECT_TRUE(fs::exists(ConfigFile()));
  EXPECT_EQ(app_.GetConfigObject()->Get().MiningMode, "proxy");
  EXPECT_FALSE(app_.IsStratumRunning()) << "autoStart is off by default";

  // The log's writer thread hands entries to the page, shortly after they are logged.
  ASSERT_TRUE(Eventually([&] { return !host_->EventsNamed("log:entry").empty(); }));
  const auto logged = host_->EventsNamed("log:entry");
  EXPECT_EQ((*logged[0].payload)["message"], "Orefold starting up");
  EXPECT_EQ((*logged[0].payload)["component"], "app");
  EXPECT_TRUE(app_.HasDatabase());
  EXPECT_TRUE(fs::exists(dir_ / "data" / "orefold.db"));

  fs::remove(ConfigFile());
  app_.OnShutdown();
  EXPECT_TRUE(fs::exists(ConfigFile())) << "the configuration is saved at shutdown";
  EXPECT_NE(ReadFile(LogFile()).find("[info] [app] Orefold shutting down"), std::string::npos);
}

// An unparsable file leaves the App on defaults with an empty configuration path, and after
// shutdown the file still holds exactly the text written.
TEST_F(AppLifecycleTest, BadConfigFallsBackToDefaultsAndIsNotOverwritten) {
  WriteConfig("{ not json");
  ::testing::internal::CaptureStdout();
  app_.OnStartup();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("WARNING: failed to load config: parse config: ")) << out;
  EXPECT_TRUE(app_.GetConfigObject()->GetPath().empty());
  app_.OnShutdown();
  EXPECT_EQ(ReadFile(ConfigFile()), "{ not json");
}

// A plain file sits where the logs directory must be created, so logger setup fails. GetLogger is
// then null, yet start-up completes and StopStratum still succeeds.
TEST_F(AppLifecycleTest, UnwritableLogDirStillStarts) {
  fs::create_directories(dir_ / "data");
  std::ofstream(dir_ / "data" / "logs") << "a file where the log directory belongs";
  ::testing::internal::CaptureStdout();
  app_.OnStartup();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("WARNING: failed to init logger: create log dir: ")) << out;
  EXPECT_EQ(app_.GetLogger(), nullptr);
  EXPECT_TRUE(app_.StopStratum().has_value());
  app_.OnShutdown();
}

// OnBeforeClose returns true while a close only minimises, with an event that has no payload. Once
// Shutdown has called the host's Quit, it returns false.
TEST_F(AppLifecycleTest, CloseMinimisesUntilShutdownIsAsked) {
  EXPECT_TRUE(app_.OnBeforeClose());
  EXPECT_EQ(host_->EventsNamed("app:minimized-to-background").size(), 1u);
  EXPECT_FALSE(host_->Events().back().payload.has_value());
  EXPECT_EQ(host_->Calls(), std::vector<std::string>{"Minimise"});

  app_.Shutdown();
  EXPECT_EQ(host_->Calls().back(), "Quit");
  EXPECT_FALSE(app_.OnBeforeClose());
}

TEST_F(AppLifecycleTest, ShowWindowShowsThenRestores) {
  app_.ShowWindow();
  EXPECT_EQ(host_->Calls(), (std::vector<std::string>{"Show", "Unminimise"}));
}

// Each operation is invoked through a member pointer and must be the host's latest call;
// WindowClose maps to Quit. The maximised state is the host's, and it flips once in the loop and
// once more after it.
TEST_F(AppLifecycleTest, TitleBarOperationsReachTheHost) {
  const std::vector<std::pair<void (WindowOperations::*)(), std::string>> cases = {
      {&WindowOperations::WindowMinimise, "Minimise"},
      {&WindowOperations::WindowToggleMaximise, "ToggleMaximise"},
      {&WindowOperations::WindowClose, "Quit"},
      {&WindowOperations::WindowStartDrag, "StartDrag"},
  };
  for (const auto& [operation, call] : cases) {
    (app_.Window().*operation)();
    EXPECT_EQ(host_->Calls().back(), call);
  }
  EXPECT_TRUE(app_.Window().WindowIsMaximised()) << "the host's state after one toggle";
  app_.Window().WindowToggleMaximise();
  EXPECT_FALSE(app_.Window().WindowIsMaximised());
}

// With no host set, window calls and events do nothing and raise nothing, and StartStratum fails.
TEST(AppWithoutHostTest, EventsAreDroppedSilently) {
  App app(std::make_shared<miner::Registry>(), std::make_shared<miner::StatsAggregator>());
  EXPECT_TRUE(app.OnBeforeClose());
  app.Shutdown();
  app.ShowWindow();
  app.Window().WindowClose();
  EXPECT_FALSE(app.Window().WindowIsMaximised());
  EXPECT_FALSE(app.StartStratum().has_value());
}

// Stopping when no server runs counts as success, and it is still logged as the newest entry.
TEST_F(AppLifecycleTest, StopStratumWithNothingRunningSucceedsAndLogs) {
  app_.OnStartup();
  EXPECT_TRUE(app_.StopStratum().has_value());
  EXPECT_EQ(app_.GetLogger()->GetEntries(1)[0].Message, "stratum server stopped");
  app_.OnShutdown();
}

// Polls the log for a message, for up to `limit`.
bool WaitForLogMessage(const App& app, const std::string& message, std::chrono::seconds limit) {
  // Matches a prefix, unlike LoggedMessage's substring match, and gives false once `limit` passes
  // with no match.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : app.GetLogger()->GetEntries(0)) {
      if (e.Message.starts_with(message)) return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// In proxy mode auto-start is attempted without a payout address. Its failure is logged within 10
// s, which proves the attempt happened.
TEST_F(AppLifecycleTest, AutoStartRunsInProxyModeEvenWithoutPayoutAddress) {
  WriteConfig(R"({"stratum":{"autoStart":true},"miningMode":"proxy"})");
  app_.OnStartup();
  EXPECT_TRUE(WaitForLogMessage(app_, "auto-start stratum failed: ", 10s));
  app_.OnShutdown();
}

// In solo mode with no payout address, nothing starting with "auto-start" is logged within 2 s.
TEST_F(AppLifecycleTest, AutoStartNeedsPayoutAddressInSoloMode) {
  WriteConfig(R"({"stratum":{"autoStart":true},"miningMode":"solo"})");
  app_.OnStartup();
  EXPECT_FALSE(WaitForLogMessage(app_, "auto-start", 2s));
  app_.OnShutdown();
}

// Shutting down straight after start-up must leave no log line beginning with "auto-start".
TEST_F(AppLifecycleTest, ShutdownCancelsPendingAutoStart) {
  WriteConfig(R"({"stratum":{"autoStart":true},"miningMode":"proxy"})");
  app_.OnStartup();
  app_.OnShutdown();  // within the auto-start delay
  for (const auto& e : app_.GetLogger()->GetEntries(0))
    EXPECT_FALSE(e.Message.starts_with("auto-start"));
}

}  // namespace
}  // namespace orefold::appcore

namespace orefold::appcore {
namespace {

// Solo start against a node port where nothing listens: the server still starts.
class AppStratumTest : public AppLifecycleTest {
 protected:
  // The listen host is set to loopback, so the Stratum server these tests start listens only on
  // 127.0.0.1.
  void SetUp() override {
    AppLifecycleTest::SetUp();
    ::setenv("OREFOLD_LISTEN_HOST", "127.0.0.1", 1);
  }
  void TearDown() override {
    ::unsetenv("OREFOLD_LISTEN_HOST");
    AppLifecycleTest::TearDown();
  }
  // Node port 1 has nothing listening, so the node cannot be reached. The mode and payout strings
  // are spliced into the JSON raw, so they must contain no quotes.
  void WriteSoloConfig(const std::string& mode, const std::string& payout) {
    WriteConfig(R"({"node":{"port":1},"stratum":{"port":0},"mining":{"payoutAddress":")" + payout +
                R"("},"miningMode":")" + mode + R"("})");
  }
};

// A second start while a server runs fails with a fixed message and leaves that server running;
// after a stop, starting again succeeds.
TEST_F(AppStratumTest, SecondStartFailsAndStopSucceeds) {
  WriteSoloConfig("sol0", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");  // misspelt: solo
  app_.OnStartup();
  ASSERT_TRUE(app_.StartStratum().has_value());
  EXPECT_TRUE(app_.IsStratumRunning());
  const auto again = app_.StartStratum();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "stratum server already running");
  EXPECT_TRUE(app_.IsStratumRunning());

  EXPECT_TRUE(app_.StopStratum().has_value());
  EXPECT_FALSE(app_.IsStratumRunning());
  ASSERT_TRUE(app_.StartStratum().has_value()) << "each start builds a new server";
  app_.OnShutdown();
  EXPECT_FALSE(app_.IsStratumRunning());
}

// Solo mode with an empty payout address is refused with a fixed message, and no server is left
// running.
TEST_F(AppStratumTest, SoloNeedsPayoutAddress) {
  WriteSoloConfig("solo", "");
  app_.OnStartup();
  const auto started = app_.StartStratum();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().Message(), "payout address not configured");
  EXPECT_FALSE(app_.IsStratumRunning());
  app_.OnShutdown();
}

}  // namespace
}  // namespace orefold::appcore
