// Forwarding shares: the pool's verdicts, time-outs, many submits in flight,
// and shares caught by a lost connection.
#include <atomic>
#include <thread>

#include "upstream/pool_fixture.h"

namespace orefold::upstream {
namespace {

// One row of the verdict table: `change` edits a share the pool would accept, and the answer must
// match `accepted` and begin with `reason_start`. An empty `reason_start` matches any reason,
// since every string starts with it.
struct SubmitCase {
  std::string name;
  std::function<void(ShareSubmission&)> change;
  bool accepted;
  std::string reason_start;
};

TEST_F(PoolFixture, ThePoolsVerdictComesBackAsIs) {
  StartConnected();
  const SubmitCase cases[] = {
      {"valid", [](ShareSubmission&) {}, true, ""},
      {"valid with version bits", [](ShareSubmission& s) { s.version_bits = "00002000"; }, true, ""},
      {"unknown job", [](ShareSubmission& s) { s.job_id = "nope"; }, false, "[21,"},
      {"short extranonce2", [](ShareSubmission& s) { s.extranonce2 = "00"; }, false, "[20,"},
      {"bits outside the mask", [](ShareSubmission& s) { s.version_bits = "e0000000"; }, false,
       "[20,"},
  };
  // The counter starts each case at a new value from 1 upward, so every case sends a different
  // share on the same job.
  int counter = 0;
  for (const auto& c : cases) {
    ShareSubmission share = ShareOn(LastJob(), ++counter);
    c.change(share);
    const SubmitVerdict verdict = client_->SubmitShare(share);
    EXPECT_EQ(verdict.accepted, c.accepted) << c.name << ": " << verdict.reason;
    EXPECT_TRUE(verdict.reason.starts_with(c.reason_start)) << c.name << ": " << verdict.reason;
  }
  // Of the five cases, only the two valid ones count as accepted at the pool.
  EXPECT_EQ(Control({{"cmd", "stats"}})["accepted"], 2);
  // Four lines, not five, because the "unknown job" case sends job "nope" instead of the current
  // job ID.
  EXPECT_EQ(LogLines("[SUBMIT-OUT] worker=rig1 job=" + LastJob().job_id), 4);
  // Only the two accepted answers log a raw result of true.
  EXPECT_EQ(LogLines("[SUBMIT-RESP] raw=true"), 2);
}

TEST_F(PoolFixture, UnansweredSubmitTimesOut) {
  ClientSettings settings = FastSettings();
  // A 300 ms request time-out keeps the wait for the unanswered submit short.
  settings.request_timeout = 300ms;
  StartConnected({}, settings);
  Control({{"cmd", "submit_never"}, {"on", true}});
  const SubmitVerdict verdict = client_->SubmitShare(ShareOn(LastJob()));
  EXPECT_FALSE(verdict.accepted);
  EXPECT_EQ(verdict.reason, "submit error: timeout waiting for mining.submit response");
  // The connection stays up and later answers still find their callers.
  Control({{"cmd", "submit_never"}, {"on", false}});
  // Counter 1 keeps this share apart from the timed-out one, which used counter 0.
  EXPECT_TRUE(client_->SubmitShare(ShareOn(LastJob(), 1)).accepted);
}

TEST_F(PoolFixture, ManySubmitsInFlightEachGetTheirOwnAnswer) {
  StartConnected();
  constexpr int kShares = 200;
  std::atomic<int> accepted{0};
  std::atomic<int> answered{0};
  for (int i = 0; i < kShares; ++i) {
    ShareSubmission share = ShareOn(LastJob(), i);
    // Odd shares name a job the pool does not have, so only even ones can be accepted. A verdict
    // counts as right when acceptance matches the parity, so `accepted == kShares` means each
    // callback got the answer to its own share.
    if (i % 2) share.job_id = "stale";
    client_->SubmitShareAsync(share, [&, i](SubmitVerdict v) {
      if (v.accepted == (i % 2 == 0)) ++accepted;
      ++answered;
    });
  }
  ASSERT_TRUE(Eventually([&] { return answered == kShares; }));
  EXPECT_EQ(accepted, kShares);
  EXPECT_EQ(Control({{"cmd", "stats"}})["overlaps"], 0);
}

TEST_F(PoolFixture, SubmitsCaughtByADropAreAnsweredAndNeverResent) {
  StartConnected();
  Control({{"cmd", "submit_never"}, {"on", true}});
  constexpr int kShares = 10;
  std::atomic<int> disconnected{0};
  for (int i = 0; i < kShares; ++i) {
    client_->SubmitShareAsync(ShareOn(LastJob(), i), [&](SubmitVerdict v) {
      if (!v.accepted && v.reason == "upstream disconnected") ++disconnected;
    });
  }
  // Wait until the pool holds all ten submits, so the drop catches every one of them in flight and
  // unanswered.
  ASSERT_TRUE(Eventually([&] { return Control({{"cmd", "stats"}})["submits"].size() == kShares; }));
  const auto started = std::chrono::steady_clock::now();
  Control({{"cmd", "drop"}});
  ASSERT_TRUE(Eventually([&] { return disconnected == kShares; }));
  // The answers come from the drop itself, well inside 1 s, not from running out the request
  // time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);  // not the request time-out

  ASSERT_TRUE(hooks_.WaitFor([&] { return hooks_.Reconnects() == 1; }));
  // After the reconnect, the pool's submit count must still be ten, so no share was sent again on
  // the new connection.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Control({{"cmd", "stats"}})["submits"].size(), kShares);
}

TEST_F(PoolFixture, SubmitWithoutConnectionIsRefusedAtOnce) {
  StartPool();
  // StartPool builds the client but never connects it, so the refusal comes without any network
  // round trip.
  const SubmitVerdict verdict = client_->SubmitShare(ShareSubmission{"rig1", "1", "00", "0", "0", ""});
  EXPECT_FALSE(verdict.accepted);
  EXPECT_EQ(verdict.reason, "upstream disconnected");
}

}  // namespace
}  // namespace orefold::upstream
