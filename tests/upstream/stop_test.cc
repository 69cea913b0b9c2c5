// Stop ends the client promptly whatever it is doing, and every caller that
// waits gets its answer.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "upstream/pool_fixture.h"

namespace orefold::upstream {
namespace {

// A loopback listener that never accepts: with its one-connection backlog
// filled, a further dial hangs in the SYN stage.
class StuckListener {
 public:
  StuckListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~StuckListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(fd_);
  }
  // Fills the backlog so that the next dial cannot complete.
  void Fill() {
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port_);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
      fillers_.push_back(fd);
    }
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Runs `call` on its own thread, calls Stop after `delay`, and returns how
// long Stop and the call took after Stop began.
template <class Call>
std::chrono::milliseconds TimeStopDuring(Client& client, Call call,
                                         std::chrono::milliseconds delay = 200ms) {
  auto running = std::async(std::launch::async, call);
  std::this_thread::sleep_for(delay);
  const auto started = std::chrono::steady_clock::now();
  client.Stop();
  running.wait();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               started);
}

ClientSettings SlowSettings() {
  ClientSettings settings = FastSettings();
  settings.dial_timeout = 20s;
  settings.request_timeout = 20s;
  return settings;
}

// A filled backlog leaves the dial hanging; an open one completes the TCP
// handshake, and then nobody ever answers the Stratum handshake.
TEST(ClientStop, DuringTheDialOrTheHandshakeReturnsAtOnce) {
  const struct {
    std::string stage;
    bool fill_backlog;
    std::string error;  // after "dial <address>: " for the dial
  } cases[] = {{"dial", true, "client stopped"}, {"handshake", false, "subscribe: client stopped"}};
  for (const auto& c : cases) {
    StuckListener listener;
    if (c.fill_backlog) listener.Fill();
    const std::string address = "127.0.0.1:" + std::to_string(listener.Port());
    auto client = NewClient(address, "rig1", "", nullptr, SlowSettings());
    Status connected;
    const auto took = TimeStopDuring(*client, [&] { connected = client->Connect(); });
    EXPECT_LT(took, 500ms) << c.stage;
    ASSERT_FALSE(connected) << c.stage;
    EXPECT_EQ(connected.error().Message(), (c.fill_backlog ? "dial " + address + ": " : "") + c.error);
  }
}

TEST_F(PoolFixture, StopWithSubmitsInFlightAnswersEveryOne) {
  StartConnected({}, SlowSettings());
  Control({{"cmd", "submit_never"}, {"on", true}});
  std::atomic<int> stopped{0};
  for (int i = 0; i < 20; ++i) {
    client_->SubmitShareAsync(ShareOn(LastJob(), i), [&](SubmitVerdict v) {
      if (v.reason == "submit error: client stopped") ++stopped;
    });
  }
  SubmitVerdict blocked;
  const auto took =
      TimeStopDuring(*client_, [&] { blocked = client_->SubmitShare(ShareOn(LastJob(), 99)); });
  EXPECT_LT(took, 500ms);
  EXPECT_EQ(blocked.reason, "submit error: client stopped");
  EXPECT_EQ(stopped, 20);
  EXPECT_FALSE(client_->IsConnected());
  EXPECT_EQ(LogLines("client stopped", /*exact=*/true), 1);
  EXPECT_EQ(LogLines("read error"), 0);  // silent after Stop
  EXPECT_TRUE(hooks_.Disconnects().empty());
  client_->Stop();  // a second Stop does nothing
  EXPECT_EQ(LogLines("client stopped", /*exact=*/true), 1);
  EXPECT_EQ(client_->SubmitShare(ShareOn(LastJob(), 100)).reason, "upstream disconnected");
}

TEST_F(PoolFixture, StopDuringReconnectBackOffReturnsAtOnce) {
  ClientSettings settings = FastSettings();
  settings.reconnect_delay = 20s;
  StartConnected({}, settings);
  Control({{"cmd", "drop"}});
  ASSERT_TRUE(WaitForLog("reconnecting in 20s"));
  const auto started = std::chrono::steady_clock::now();
  client_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
  EXPECT_FALSE(client_->Connect());  // a stopped client stays stopped
}

}  // namespace
}  // namespace orefold::upstream
