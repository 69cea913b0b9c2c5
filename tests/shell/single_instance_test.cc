/*
 * Tests SingleInstance. The first Claim in a directory returns an instance, and Serve passes each
 * launch it is handed to a handler. A later Claim returns null, and HandOver sends that launch's
 * arguments and working directory over a socket file named after the ID. The cases cover a
 * leftover socket file, a hand-over nobody answers, malformed input, waiting for an old process
 * within a time bound, the runtime directory taken from the environment, the ID derived from a
 * data directory, and reading the holder's pid.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "support/temp_dir.h"

namespace orefold::platform {
namespace {

using std::chrono::milliseconds;
// The socket file is this ID plus ".sock" in the given directory.
constexpr std::string_view kID = "orefold-test-instance";

// Collects the launches a running instance was handed.
class Receiver {
 public:
  // The handler is called by the serving instance. It appends under the lock and wakes WaitForOne.
  SingleInstance::Handler Handler() {
    return [this](const LaunchRequest& request) {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
      cv_.notify_all();
    };
  }
  std::optional<LaunchRequest> WaitForOne() {
    std::unique_lock lock(mu_);
    // Waits at most five seconds. It returns nullopt so a lost launch fails the test instead of
    // hanging it.
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [this] { return !requests_.empty(); })) {
      return std::nullopt;
    }
    return requests_.front();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<LaunchRequest> requests_;
};

std::unique_ptr<SingleInstance> MustClaim(const std::filesystem::path& dir,
                                          const ClaimOptions& options = {}) {
  auto claimed = SingleInstance::Claim(dir, kID, options);
  EXPECT_TRUE(claimed.has_value()) << claimed.error().Message();
  // On failure a null pointer is returned after the error is recorded.
  return claimed ? std::move(*claimed) : nullptr;
}

// A process that ended and was reaped: its id names nobody now.
pid_t DeadPid() {
  // The child exits at once; once waitpid has reaped it, its pid refers to no running process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(SingleInstanceTest, SecondLaunchHandsItsArgumentsAndDirectoryToTheFirst) {
  testing::TempDir dir;
  auto first = MustClaim(dir.Path());
  ASSERT_NE(first, nullptr);
  Receiver receiver;
  first->Serve(receiver.Handler());

  auto second = SingleInstance::Claim(dir.Path(), kID);
  ASSERT_TRUE(second.has_value());
  // A Claim that succeeds with a null instance means another process already holds the lock.
  EXPECT_EQ(*second, nullptr);
  // The space and the non-ASCII characters check that arguments arrive unchanged.
  const LaunchRequest sent{{"--headless", "spaced arg", "ünïcode"}, "/some/where"};
  ASSERT_TRUE(SingleInstance::HandOver(dir.Path(), kID, sent).has_value());

  const auto got = receiver.WaitForOne();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->args, sent.args);
  EXPECT_EQ(got->working_directory, sent.working_directory);
}

TEST(SingleInstanceTest, ReleasedLockAndLeftoverSocketDoNotBlockTheNextInstance) {
  testing::TempDir dir;
  // Dropping the instance releases the lock but leaves its socket file in place, as the next
  // assertion checks.
  MustClaim(dir.Path()).reset();  // the socket file stays behind, like after a crash
  ASSERT_TRUE(std::filesystem::exists(dir / (std::string(kID) + ".sock")));

  auto next = MustClaim(dir.Path());
  ASSERT_NE(next, nullptr);
  Receiver receiver;
  next->Serve(receiver.Handler());
  ASSERT_TRUE(SingleInstance::HandOver(dir.Path(), kID, {{"again"}, "/"}).has_value());
  EXPECT_TRUE(receiver.WaitForOne().has_value());
}

TEST(SingleInstanceTest, HandOverFailsWhenNobodyAnswers) {
  testing::TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(SingleInstance::HandOver(dir.Path(), kID, {{}, "/"}, milliseconds(300)));
  // HandOver keeps trying for its whole 300 ms limit before it fails.
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(300));
}

TEST(SingleInstanceTest, GarbageFromALaunchIsIgnoredAndTheNextOneIsServed) {
  testing::TempDir dir;
  auto first = MustClaim(dir.Path());
  Receiver receiver;
  first->Serve(receiver.Handler());

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir / (std::string(kID) + ".sock")).string();
  // The address was zeroed and the copy is limited to one byte less than the buffer, so sun_path
  // stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // This line is valid JSON whose args has the wrong type: 12 bytes including the line feed.
  ASSERT_GT(::write(fd, "{\"args\": 5}\n", 12), 0);
  ::close(fd);

  ASSERT_TRUE(SingleInstance::HandOver(dir.Path(), kID, {{"good"}, "/"}).has_value());
  const auto got = receiver.WaitForOne();
  ASSERT_TRUE(got.has_value());
  // Only the well-formed launch reaches the handler; the malformed one produced nothing.
  EXPECT_EQ(got->args, std::vector<std::string>{"good"});
}

// After an update the new process waits for the old instance instead of handing over to it.
TEST(SingleInstanceTest, RelaunchWaitsForTheOldInstanceWithinItsBound) {
  struct Case {
    const char* name;
    std::optional<milliseconds> old_ends_after;  // none: it keeps running
    bool old_pid_alive;
    milliseconds bound;
    bool expect_claimed;
    milliseconds expect_at_most;
  };
  // Case one: the old instance releases after 300 ms, so Claim gets the lock well before the 5 s
  // bound. Case two: it never releases, so Claim gives up after the 400 ms bound. Case three: the
  // awaited pid is already dead, so Claim stops in under a second instead of waiting 5 s.
  const Case cases[] = {
      {"old instance ends in time", milliseconds(300), true, milliseconds(5000), true,
       milliseconds(3000)},
      {"old instance outlives the bound", std::nullopt, true, milliseconds(400), false,
       milliseconds(3000)},
      {"lock held by another instance than the old one", std::nullopt, false, milliseconds(5000),
       false, milliseconds(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto old_instance = MustClaim(dir.Path());
    std::jthread ender;
    if (c.old_ends_after) {
      // After the delay this thread destroys the old instance, releasing its lock while Claim is
      // waiting.
      ender = std::jthread([&, delay = *c.old_ends_after] {
        std::this_thread::sleep_for(delay);
        old_instance.reset();
      });
    }
    // The test's own pid stands for an old instance that is still alive. DeadPid stands for one
    // that is already gone.
    const ClaimOptions options{.wait_for_pid = c.old_pid_alive ? ::getpid() : DeadPid(),
                               .wait_bound = c.bound};
    const auto started = std::chrono::steady_clock::now();
    auto claimed = SingleInstance::Claim(dir.Path(), kID, options);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(claimed.has_value());
    EXPECT_EQ(*claimed != nullptr, c.expect_claimed);
    EXPECT_LE(took, c.expect_at_most);
    // Only while the awaited pid is alive must Claim have waited out the full bound.
    if (!c.expect_claimed && c.old_pid_alive) {
      EXPECT_GE(took, c.bound);
    }
  }
}

TEST(SingleInstanceTest, RuntimeDirectoryComesFromTheEnvironment) {
  testing::TempDir dir;
  const auto chosen = dir / "nested" / "run";
  ::setenv("OREFOLD_RUNTIME_DIR", chosen.c_str(), 1);
  const auto got = InstanceDirectory();
  ::unsetenv("OREFOLD_RUNTIME_DIR");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, chosen);
  // The directory is created, including its missing parents.
  EXPECT_TRUE(std::filesystem::is_directory(chosen));
}

TEST(SingleInstanceTest, OneIDPerDataDirectoryWhateverItsSpelling) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  const std::string a = InstanceIDFor(dir / "a");
  struct Case {
    std::filesystem::path spelling;
    bool same;
  };
  // The first three spellings, with a trailing separator and with "." and "sub/.." segments, must
  // give the same ID. A different directory gives another ID. So does one not yet created, even
  // though its path lies beside "a".
  const Case cases[] = {
      {dir / "a", true},
      {dir.Path() / "a" / "", true},
      {dir.Path() / "a" / "." / "sub" / "..", true},
      {dir / "b", false},
      {dir / "not-made-yet", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstanceIDFor(c.spelling) == a, c.same) << c.spelling;
  }
  EXPECT_TRUE(a.starts_with("orefold-")) << a;
}

TEST(SingleInstanceTest, TheRunningInstanceNamesItsProcess) {
  testing::TempDir dir;
  // Before any claim no holder exists.
  EXPECT_EQ(SingleInstance::HolderPid(dir.Path(), kID), std::nullopt);
  const auto instance = MustClaim(dir.Path());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(SingleInstance::HolderPid(dir.Path(), kID), ::getpid());
}

}  // namespace
}  // namespace orefold::platform
