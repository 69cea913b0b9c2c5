/*
 * Tests OfflineDetector through scripted scenarios. Play replays each step at its second against
 * one miner, "rig": connects and disconnects only change state, a share may report the miner back
 * online, and a check may report it offline with a reason. The result is the ordered list of those
 * changes, compared whole with the scenario's list.
 */
#include "appcore/offline_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orefold::appcore {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One step of a miner's life at second `at`: connect, disconnect, share, or a check.
struct Step {
  int at;
  char what;  // 'c' connect, 'd' disconnect, 's' share, 'k' check
};

struct Scenario {
  const char* name;
  double expected_interval;  // seconds; 0: unknown
  std::vector<Step> steps;
  std::vector<std::string> changes;  // "offline:<reason>@t" or "online@t"
};

// Limits of 60 s of silence (or 10 intervals) and 20 s to reconnect.
std::vector<std::string> Play(const Scenario& s) {
  // The scenarios expect the silence limit to be the larger of 60 s and 10 expected intervals: an
  // interval of 30 s gives 300 s, and one of 1 s keeps the 60 s floor.
  OfflineDetector detector({.min_silence = 60s, .interval_factor = 10, .reconnect_grace = 20s});
  const Clock::time_point start{};
  std::vector<std::string> changes;
  for (const Step& step : s.steps) {
    const auto now = start + std::chrono::seconds(step.at);
    const std::string at = "@" + std::to_string(step.at);
    switch (step.what) {
      case 'c':
        detector.Connected("rig", now);
        break;
      case 'd':
        detector.Disconnected("rig", now);
        break;
      case 's':
        if (auto change =
                detector.Share("rig", std::chrono::duration<double>(s.expected_interval), now)) {
          changes.push_back("online" + at);
        }
        break;
      case 'k':
        for (const auto& change : detector.Check(now))
          changes.push_back("offline:" + change.reason + at);
        break;
    }
  }
  return changes;
}

class OfflineDetectorTest : public ::testing::TestWithParam<Scenario> {};

// The whole list is compared, so a duplicate report, a missing one or a wrong order all fail.
TEST_P(OfflineDetectorTest, RaisesOnePairPerEpisode) {
  EXPECT_EQ(Play(GetParam()), GetParam().changes);
}

// Worked cases: the last share at 10 goes offline at 70 (10 + 60), not at 69, and not again at
// 200; a miner that never shares counts silence from connecting at 0; back online at 90 is
// reported once, not at 95, and silence from 95 ends at 200; a disconnect at 10 is forgiven by a
// reconnect at 25, but reported at 30 = 10 + 20 without one; a reconnect alone is not "online"
// until a share; with two sessions, one disconnect leaves it connected.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, OfflineDetectorTest,
    ::testing::Values(
        Scenario{"steady", 0, {{0, 'c'}, {30, 's'}, {59, 'k'}, {80, 's'}, {130, 'k'}}, {}},
        Scenario{"silent_while_connected",
                 0,
                 {{0, 'c'}, {10, 's'}, {69, 'k'}, {70, 'k'}, {200, 'k'}},
                 {"offline:no shares@70"}},
        Scenario{"never_shares", 0, {{0, 'c'}, {59, 'k'}, {60, 'k'}}, {"offline:no shares@60"}},
        Scenario{"back_with_a_share",
                 0,
                 {{0, 'c'}, {0, 's'}, {60, 'k'}, {90, 's'}, {95, 's'}, {200, 'k'}},
                 {"offline:no shares@60", "online@90", "offline:no shares@200"}},
        Scenario{"slow_miner_gets_ten_intervals",
                 30,
                 {{0, 'c'}, {0, 's'}, {299, 'k'}, {300, 'k'}},
                 {"offline:no shares@300"}},
        Scenario{"fast_miner_keeps_the_floor",
                 1,
                 {{0, 'c'}, {0, 's'}, {59, 'k'}, {60, 'k'}},
                 {"offline:no shares@60"}},
        Scenario{"reconnect_within_grace",
                 0,
                 {{0, 'c'}, {5, 's'}, {10, 'd'}, {25, 'c'}, {30, 'k'}, {31, 's'}, {80, 'k'}},
                 {}},
        Scenario{"gone_past_grace",
                 0,
                 {{0, 'c'}, {5, 's'}, {10, 'd'}, {29, 'k'}, {30, 'k'}},
                 {"offline:disconnected@30"}},
        Scenario{"reconnect_is_not_back_without_a_share",
                 0,
                 {{0, 'c'}, {0, 's'}, {1, 'd'}, {30, 'k'}, {40, 'c'}, {45, 'k'}, {50, 's'}},
                 {"offline:disconnected@30", "online@50"}},
        Scenario{"second_session_keeps_it_connected",
                 0,
                 {{0, 'c'}, {0, 'c'}, {0, 's'}, {5, 'd'}, {40, 'k'}, {50, 's'}},
                 {}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orefold::appcore
