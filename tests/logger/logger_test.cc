/*
 * Tests Logger through a temp log directory. Make builds each logger and installs a hook that
 * appends every entry to hooked_; the hook runs on the writer, so hooked_ is read only after Close
 * or destruction. The tests check the line format, level filtering across the file, memory list
 * and hook, the 1000-entry memory list, delivery order at stop, rotation at startup and during
 * writes, dropping when the queue is full, and the journal mirror. The timestamp cache and level
 * parsing are tested on their own.
 */
#include "logger/logger.h"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <latch>
#include <regex>
#include <thread>

#include "logger/timestamp.h"
#include "support/temp_dir.h"

namespace orefold::logger {
namespace {

// A missing or unreadable file yields an empty vector rather than an error, which the closed-file
// test relies on.
std::vector<std::string> FileLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The message part of "[timestamp] [level] [component] message".
std::string MessageOf(const std::string& line) {
  // The inner find locates the "] [" after the timestamp, the middle one the "] [" after the
  // level, and the outer one the "] " after the component. For "[2024-01-02 03:04:05] [info] [app]
  // hi" the message begins two characters past that last match, giving "hi". If no match is found,
  // the whole line is returned.
  const auto at = line.find("] ", line.find("] [", line.find("] [") + 1) + 1);
  return at == std::string::npos ? line : line.substr(at + 2);
}

class LoggerTest : public ::testing::Test {
 protected:
  // Every logger in the fixture feeds hooked_. A test that needs a different hook overwrites
  // OnNewEntry after Make.
  std::shared_ptr<Logger> Make(std::string_view level, LoggerOptions options = {}) {
    auto made = Logger::New(LogDir(), level, options);
    EXPECT_TRUE(made.has_value()) << made.error().Message();
    (*made)->OnNewEntry = [this](const LogEntry& e) { hooked_.push_back(e); };
    return *made;
  }
  std::filesystem::path LogDir() const { return dir_ / "logs"; }
  std::filesystem::path LogFile() const { return LogDir() / "orefold.log"; }
  std::filesystem::path OldFile(int n) const {
    return LogDir() / ("orefold.log." + std::to_string(n));
  }

  testing::TempDir dir_;
  std::vector<LogEntry> hooked_;  // the writer's until Close() has returned
};

TEST_F(LoggerTest, LineFormat) {
  auto log = Make("info");
  log->Info("app", "Orefold starting up");
  log->Close();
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

// At warn level, the debug and info lines reach neither the file, the memory list nor the hook.
// SetLevel after Close still changes what enters the memory list.
TEST_F(LoggerTest, LevelFilterAppliesToFileListAndHook) {
  auto log = Make("warn");
  log->Debug("app", "d");
  log->Infof("app", "i {}", 1);
  log->Warn("stratum", "w");
  log->Errorf("app", "e {:.2f}", 1.5);
  EXPECT_EQ(log->GetEntries(0).size(), 2u);
  log->Close();
  const auto lines = FileLines(LogFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("[warn] [stratum] w"));
  EXPECT_TRUE(lines[1].ends_with("[error] [app] e 1.50"));
  EXPECT_EQ(hooked_.size(), 2u);

  log->SetLevel("debug");
  log->Debug("app", "now visible");
  EXPECT_EQ(log->GetEntries(0).back().Message, "now visible");
}

// Matching is case-sensitive, and any unknown name, including "ERROR" and "", falls back to info.
// A Level outside the enum prints as "unknown".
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

// The per-thread cache must follow the second asked for, back and forth.
TEST(TimestampTest, MatchesStrftimeForEverySecondAsked) {
  const std::time_t base = 1710000000;
  // The seconds asked for repeat, step forward, step back, jump 200 days and come back. Each must
  // match strftime, so a cached second can never be reused for a different one.
  for (const std::time_t t : {base, base, base + 1, base, base + 86400 * 200, base + 1}) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char want[32];
    std::strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(LocalTimestamp(t), want) << t;
  }
}

// 1001 entries into a list of 1000 evict "entry 0". GetEntries(2) returns the two newest, oldest
// first.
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

// A count above the size, a negative count and zero all return every entry.
TEST_F(LoggerTest, GetEntriesCountRules) {
  auto log = Make("info");
  for (int i = 0; i < 3; ++i) log->Info("app", "x");
  EXPECT_EQ(log->GetEntries(5).size(), 3u);
  EXPECT_EQ(log->GetEntries(-1).size(), 3u);
  EXPECT_EQ(log->GetEntries(0).size(), 3u);
}

// Everything queued at a normal stop reaches the file and the hook, in order.
TEST_F(LoggerTest, StopWritesEveryQueuedLineInOrder) {
  const struct {
    const char* name;
    void (*stop)(std::shared_ptr<Logger>&);
  } cases[] = {
      {"Close", [](std::shared_ptr<Logger>& log) { log->Close(); }},
      {"destruction", [](std::shared_ptr<Logger>& log) { log.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no file and an empty hook record, so the counts below belong to that
    // case alone.
    std::filesystem::remove(LogFile());
    hooked_.clear();
    auto log = Make("info");
    for (int i = 0; i < 5000; ++i) log->Infof("app", "line {}", i);
    c.stop(log);
    const auto lines = FileLines(LogFile());
    ASSERT_EQ(lines.size(), 5000u);
    ASSERT_EQ(hooked_.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
      ASSERT_EQ(MessageOf(lines[i]), "line " + std::to_string(i));
      ASSERT_EQ(hooked_[i].Message, "line " + std::to_string(i));
    }
  }
}

// The newline is not escaped, so the second part of the message becomes a line of its own with no
// prefix.
TEST_F(LoggerTest, MultiLineMessageWrittenAsIs) {
  auto log = Make("info");
  log->Info("app", "first\nsecond");
  log->Close();
  EXPECT_EQ(FileLines(LogFile()).size(), 2u);
}

// After Close the file receives nothing, but the memory list and the hook still get the entry.
TEST_F(LoggerTest, ClosedFileStillFeedsListAndHook) {
  auto log = Make("info");
  log->Close();
  log->Info("app", "after close");
  EXPECT_TRUE(FileLines(LogFile()).empty());
  EXPECT_EQ(log->GetEntries(0).size(), 1u);
  EXPECT_EQ(hooked_.size(), 1u);
}

// Every write to /dev/full fails with ENOSPC. The logger must still close normally and keep the
// entry in memory.
TEST_F(LoggerTest, FullDiskLosesLinesQuietly) {
  auto file = util::UniqueFd(::open("/dev/full", O_WRONLY));
  ASSERT_TRUE(file.Valid());
  Logger log(RotatingFile(std::move(file)), Level::kInfo);
  log.Info("app", "nowhere to go");
  log.Close();
  EXPECT_EQ(log.GetEntries(0).size(), 1u);
}

// A log dir beneath a regular file cannot be created. A log file path that is itself a directory
// fails to open with the system's error text.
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

// The hook is cleared so that four threads never touch hooked_. Clearing writers joins the threads
// before Close. Lines from different writers may interleave, but each writer's lines stay whole
// and in their own order.
TEST_F(LoggerTest, ConcurrentWritersKeepLinesWholeAndInOrder) {
  auto log = Make("info");
  log->OnNewEntry = nullptr;
  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log->Infof("app", "writer {} line {}", t, i);
    });
  }
  writers.clear();
  log->Close();
  const auto lines = FileLines(LogFile());
  ASSERT_EQ(lines.size(), 800u);
  int next[4] = {};
  for (const auto& line : lines) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(MessageOf(line).c_str(), "writer %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_EQ(i, next[t]++) << line;
  }
}

// 60 lines of about 50 bytes through files of at most 300 bytes: twelve files'
// worth, so the oldest are gone and the newest lines are in the
// current file, every file within the limit and the survivors consecutive.
TEST_F(LoggerTest, RotationKeepsFiveOldFilesWithinTheLimit) {
  // Each line is about 50 bytes, so a 300-byte limit fits only a few lines per file, and keep 5
  // allows files .1 to .5 besides the current one.
  auto log = Make("info", {.rotation = {.max_bytes = 300, .keep = 5}});
  for (int i = 0; i < 60; ++i) log->Infof("app", "rotation line {:02}", i);
  log->Close();

  EXPECT_FALSE(std::filesystem::exists(OldFile(6)));
  std::vector<std::string> kept;
  // Reading .5 down to .1 and then the current file gives the kept lines oldest first.
  for (int n = 5; n >= 0; --n) {
    const auto path = n == 0 ? LogFile() : OldFile(n);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_LE(std::filesystem::file_size(path), 300u) << path;
    for (const auto& line : FileLines(path)) kept.push_back(MessageOf(line));
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), 60u) << "the oldest lines went with the dropped files";
  EXPECT_EQ(kept.back(), "rotation line 59");
  // The {:02} padding puts the first kept line's number in its last two characters.
  const int first = std::stoi(kept.front().substr(kept.front().size() - 2));
  for (std::size_t k = 0; k < kept.size(); ++k) {
    EXPECT_EQ(kept[k], fmt::format("rotation line {:02}", first + static_cast<int>(k)));
  }
}

// An existing file is rotated at start only when it is at or above the limit: 299 bytes stays,
// while 300 and 5000 move whole to .1 and leave a new, empty current file.
TEST_F(LoggerTest, StartRotatesOnlyAFileAlreadyAtTheLimit) {
  const struct {
    std::uintmax_t existing_bytes;
    bool rotated;
  } cases[] = {{299, false}, {300, true}, {5000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing_bytes);
    std::filesystem::remove_all(LogDir());
    std::filesystem::create_directories(LogDir());
    std::ofstream(LogFile()) << std::string(c.existing_bytes, 'x');
    Make("info", {.rotation = {.max_bytes = 300, .keep = 5}})->Close();
    EXPECT_EQ(std::filesystem::exists(OldFile(1)), c.rotated);
    EXPECT_EQ(std::filesystem::file_size(LogFile()), c.rotated ? 0 : c.existing_bytes);
    if (c.rotated) {
      EXPECT_EQ(std::filesystem::file_size(OldFile(1)), c.existing_bytes);
    }
  }
}

// The hook holds the writer on the first line; four lines fill the queue, three
// more are dropped, and once released the writer writes the four and then one
// line with the count.
TEST_F(LoggerTest, FullQueueDropsAndReportsTheCount) {
  std::latch writer_held(1);
  std::latch release(1);
  // A queue of 4 lines with the hook below holding the writer gives the exact drop count of 3.
  auto log = Make("info", {.rotation = {}, .queue_lines = 4});
  log->OnNewEntry = [&](const LogEntry& e) {
    hooked_.push_back(e);
    if (e.Message == "held") {
      writer_held.count_down();
      release.wait();
    }
  };
  log->Info("app", "held");
  writer_held.wait();
  for (int i = 0; i < 7; ++i) log->Infof("app", "queued {}", i);
  // Dropping applies only to the writer's queue. All 8 entries reach the memory list.
  EXPECT_EQ(log->GetEntries(0).size(), 8u) << "the memory list keeps dropped lines";
  release.count_down();
  log->Close();

  std::vector<std::string> written;
  for (const auto& line : FileLines(LogFile())) written.push_back(MessageOf(line));
  const std::vector<std::string> want = {"held",     "queued 0", "queued 1", "queued 2",
                                         "queued 3", "3 log lines dropped: the log could not keep up"};
  EXPECT_EQ(written, want);
  // The drop report is a warn entry from the "logger" component, and it also reaches the hook and
  // the memory list.
  EXPECT_TRUE(FileLines(LogFile()).back().find("] [warn] [logger] 3 log lines dropped") !=
              std::string::npos);
  ASSERT_EQ(hooked_.size(), want.size());
  EXPECT_EQ(hooked_.back().Component, "logger");
  EXPECT_EQ(log->GetEntries(1)[0].Message, want.back());
}

// Under systemd the lines go to the journal too: priority prefix per level, the
// file's lines unchanged, and nothing below the level filter.
TEST_F(LoggerTest, MirrorGetsEachLineWithItsJournalPriority) {
  // The pipe's write end stands in for the journal stream. Syslog priorities give <6> for info,
  // <4> for warn and <3> for error.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  LoggerOptions options;
  options.mirror_fd = fds[1];
  auto log = Make("info", options);
  log->Debug("app", "hidden");
  log->Info("app", "started");
  log->Warn("stratum", "slow");
  log->Error("db", "failed");
  log->Close();
  ::close(fds[1]);
  std::string mirrored;
  char chunk[256];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof(chunk))) > 0;) mirrored.append(chunk, n);
  ::close(fds[0]);
  EXPECT_EQ(mirrored, "<6>[app] started\n<4>[stratum] slow\n<3>[db] failed\n");
  // The debug line is missing from the file too, and the three file lines carry no priority
  // prefix.
  EXPECT_EQ(FileLines(LogFile()).size(), 3u);
}

}  // namespace
}  // namespace orefold::logger
