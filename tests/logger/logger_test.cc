#include "logger/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace orefold::logger {
namespace {

std::vector<std::string> FileLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LoggerTest : public ::testing::Test {
 protected:
  std::shared_ptr<Logger> Make(std::string_view level) {
    auto made = Logger::New(dir_ / "logs", level);
    EXPECT_TRUE(made.has_value()) << made.error().Message();
    (*made)->OnNewEntry = [this](const LogEntry& e) { hooked_.push_back(e); };
    return *made;
  }
  std::filesystem::path LogFile() const { return dir_ / "logs" / "orefold.log"; }

  testing::TempDir dir_;
  std::vector<LogEntry> hooked_;
};

TEST_F(LoggerTest, LineFormat) {
  auto log = Make("info");
  log->Info("app", "Orefold starting up");
  const auto lines = FileLines(LogFile());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[info\] \[app\] Orefold starting up)")))
      << lines[0];
  ASSERT_EQ(hooked_.size(), 1u);
  EXPECT_EQ(nlohmann::json(hooked_[0]), (nlohmann::json{{"timestamp", hooked_[0].Timestamp},
                                                        {"level", "info"},
                                                        {"component", "app"},
                                                        {"message", "Orefold starting up"}}));
}

TEST_F(LoggerTest, LevelFilterAppliesToFileListAndHook) {
  auto log = Make("warn");
  log->Debug("app", "d");
  log->Infof("app", "i {}", 1);
  log->Warn("stratum", "w");
  log->Errorf("app", "e {:.2f}", 1.5);
  const auto lines = FileLines(LogFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("[warn] [stratum] w"));
  EXPECT_TRUE(lines[1].ends_with("[error] [app] e 1.50"));
  EXPECT_EQ(log->GetEntries(0).size(), 2u);
  EXPECT_EQ(hooked_.size(), 2u);

  log->SetLevel("debug");
  log->Debug("app", "now visible");
  EXPECT_EQ(log->GetEntries(0).back().Message, "now visible");
}

TEST(LevelTest, Names) {
  const struct {
    std::string_view name;
    Level level;
  } cases[] = {{"debug", Level::kDebug}, {"info", Level::kInfo}, {"warn", Level::kWarn},
               {"error", Level::kError}, {"Info", Level::kInfo}, {"verbose", Level::kInfo},
               {"", Level::kInfo},       {"ERROR", Level::kInfo}};
  for (const auto& c : cases) EXPECT_EQ(ParseLevel(c.name), c.level) << c.name;
  EXPECT_EQ(String(static_cast<Level>(7)), "unknown");
}

TEST_F(LoggerTest, RingKeepsNewestThousand) {
  auto log = Make("info");
  for (int i = 0; i < 1001; ++i) log->Infof("app", "entry {}", i);
  const auto all = log->GetEntries(0);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front().Message, "entry 1");
  EXPECT_EQ(all.back().Message, "entry 1000");
  const auto last = log->GetEntries(2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].Message, "entry 999");
}

TEST_F(LoggerTest, GetEntriesCountRules) {
  auto log = Make("info");
  for (int i = 0; i < 3; ++i) log->Info("app", "x");
  EXPECT_EQ(log->GetEntries(5).size(), 3u);
  EXPECT_EQ(log->GetEntries(-1).size(), 3u);
  EXPECT_EQ(log->GetEntries(0).size(), 3u);
}

TEST_F(LoggerTest, MultiLineMessageWrittenAsIs) {
  auto log = Make("info");
  log->Info("app", "first\nsecond");
  EXPECT_EQ(FileLines(LogFile()).size(), 2u);
}

TEST_F(LoggerTest, ClosedFileStillFeedsListAndHook) {
  auto log = Make("info");
  log->Close();
  log->Info("app", "after close");
  EXPECT_TRUE(FileLines(LogFile()).empty());
  EXPECT_EQ(log->GetEntries(0).size(), 1u);
  EXPECT_EQ(hooked_.size(), 1u);
}

TEST_F(LoggerTest, FullDiskLosesLinesQuietly) {
  auto file = util::UniqueFd(::open("/dev/full", O_WRONLY));
  ASSERT_TRUE(file.Valid());
  Logger log(std::move(file), Level::kInfo);
  log.Info("app", "nowhere to go");
  EXPECT_EQ(log.GetEntries(0).size(), 1u);
}

TEST_F(LoggerTest, CreationErrors) {
  std::ofstream(dir_ / "plain") << "x";
  const auto dir_fail = Logger::New(dir_ / "plain" / "logs", "info");
  ASSERT_FALSE(dir_fail.has_value());
  EXPECT_TRUE(dir_fail.error().Message().starts_with("create log dir: "));

  std::filesystem::create_directories(dir_ / "logs2" / "orefold.log");
  const auto open_fail = Logger::New(dir_ / "logs2", "info");
  ASSERT_FALSE(open_fail.has_value());
  EXPECT_EQ(open_fail.error().Message(), "open log file: Is a directory");
}

TEST_F(LoggerTest, ConcurrentWritersKeepLinesWhole) {
  auto log = Make("info");
  log->OnNewEntry = nullptr;
  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log->Infof("app", "writer {} line {}", t, i);
    });
  }
  writers.clear();
  const auto lines = FileLines(LogFile());
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& line : lines) EXPECT_NE(line.find("] [info] [app] writer "), std::string::npos);
}

}  // namespace
}  // namespace orefold::logger
