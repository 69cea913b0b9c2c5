/*
 * Sets a miner's share difficulty from how fast qualifying shares arrived during a timed window. A
 * session creates its VardiffState with NewState, counts shares with RecordQualifyingShare and
 * calls CheckRetarget, which reads fresh settings and the clock and changes only the state passed
 * in. Once three decisions have been taken, each step moves halfway toward the wanted difficulty;
 * earlier steps go three quarters of the way.
 */
#include "stratum/vardiff.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace orefold::stratum {
namespace {

constexpr int kDefaultRetargetSec = 90;
constexpr double kMinElapsedSec = 0.001;
constexpr double kFastFactor = 3;  // shares arriving this many times too fast
constexpr double kFastMinWindowSec = 5;
constexpr int kSettledAfter = 3;     // decisions before steps become gentler
constexpr double kMinChange = 0.05;  // smaller relative changes are not sent

int EffectiveRetargetSec(const config::VardiffConfig& cfg) {
  return cfg.RetargetTimeSec > 0 ? cfg.RetargetTimeSec : kDefaultRetargetSec;
}

bool ContainsNoCase(std::string_view text, std::string_view lower_needle) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(lower_needle) != std::string::npos;
}

// Ratio of target to observed seconds per share, bounded; settled miners move
// at most by half or double.
double BoundedRatio(double target_sec, double observed_sec, bool settled) {
  // observed_sec is never zero here: CheckRetarget calls this only with at least one share and at
  // least 1 ms elapsed.
  const double ratio = target_sec / observed_sec;
  if (settled) return std::clamp(ratio, 0.5, 2.0);
  return std::max(ratio, 0.25);
}

void RestartWindow(VardiffState& state, util::MonoTime now) {
  state.last_retarget_time = now;
  state.shares_in_window = 0;
  ++state.retarget_count;
}

}  // namespace

VardiffManager::VardiffManager(SettingsSource settings, const util::Clock& clock)
    : settings_(std::move(settings)), clock_(clock) {}

VardiffManager::VardiffManager(config::VardiffConfig fixed, const util::Clock& clock)
    : VardiffManager([fixed] { return fixed; }, clock) {}

double VardiffManager::StartDiff() const {
  const config::VardiffConfig cfg = settings_();
  return cfg.StartDiff > 0 ? cfg.StartDiff : cfg.MinDiff;
}

double VardiffManager::StartDiffForUA(std::string_view user_agent) const {
  if (ContainsNoCase(user_agent, "nerdminer")) return settings_().MinDiff;
  return StartDiff();
}

VardiffState VardiffManager::NewState() const {
  return VardiffState{clock_.Now(), 0, 0};
}

void VardiffManager::RecordQualifyingShare(VardiffState& state) const {
  ++state.shares_in_window;
}

std::chrono::seconds VardiffManager::RetargetInterval() const {
  return std::chrono::seconds(EffectiveRetargetSec(settings_()));
}

RetargetDecision VardiffManager::CheckRetarget(VardiffState& state, double current,
                                               double suggested) const {
  const config::VardiffConfig cfg = settings_();
  const util::MonoTime now = clock_.Now();
  const double elapsed = std::max(
      std::chrono::duration<double>(now - state.last_retarget_time).count(), kMinElapsedSec);
  const double floor = std::max(suggested, cfg.MinDiff);
  const double shares = state.shares_in_window;
  const double target = cfg.TargetTimeSec;
  const double window = EffectiveRetargetSec(cfg);

  // n / d compared with the target rate 1 / T; a zero target time is never fast.
  const bool fast = shares * target / elapsed > kFastFactor && elapsed >= kFastMinWindowSec;
  // With target 10 s, 20 shares in 30 s give 20*10/30 ≈ 6.7 > 3, so it decides early; 4 shares in
  // 30 s give 1.3 and it waits for the window to end.
  if (!fast && elapsed < window) return {};

  // A window without shares halves the difficulty, but not below the floor; if the floor is above
  // current, the result raises it instead.
  if (state.shares_in_window == 0) {
    const double next = std::max(current * 0.5, floor);
    state.last_retarget_time = now;
    ++state.retarget_count;
    return {next != current, next};
  }

  const double observed = elapsed / shares;  // seconds per share
  const double band = cfg.VariancePct / 100;
  // Within ±VariancePct of the target the difficulty is kept but the window still restarts; a fast
  // window skips this band test.
  if (!fast && observed >= (1 - band) * target && observed <= (1 + band) * target) {
    RestartWindow(state, now);
    return {};
  }

  const bool settled = state.retarget_count >= kSettledAfter;
  const double wanted = BoundedRatio(target, observed, settled) * current;
  // With current 100, target 10 s and observed 5 s the ratio is 2 and wanted is 200: unsettled
  // gives 0.75*200+0.25*100 = 175, settled gives 0.5*100+0.5*200 = 150.
  double next = settled ? 0.5 * current + 0.5 * wanted : 0.75 * wanted + 0.25 * current;
  next = std::max(next, floor);
  if (cfg.MaxDiff > 0) next = std::min(next, cfg.MaxDiff);
  RestartWindow(state, now);

  // Drops changes under 5% of current, such as 100 to 104; the window has already restarted, so
  // the next decision measures afresh.
  if (std::fabs(next - current) / current < kMinChange) return {};
  return {true, next};
}

}  // namespace orefold::stratum
