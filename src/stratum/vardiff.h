// Variable difficulty: decides each miner's share difficulty so that it sends
// shares at the configured average interval. The manager holds no per-miner
// state; each session owns a VardiffState and asks after every share and every
// idle read time-out whether its difficulty should change.
//
// VardiffManager is safe to call from any thread (it only reads its settings,
// fetched anew on every call). A VardiffState belongs to one session and must
// only be touched by that session's strand.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "config/settings.h"
#include "util/clock.h"

namespace orefold::stratum {

struct VardiffState {
  util::MonoTime last_retarget_time;  // start of the current measuring window
  int shares_in_window = 0;           // shares that met their applicable difficulty
  int retarget_count = 0;             // decisions taken so far, "keep" included
};

struct RetargetDecision {
  bool changed = false;
  double new_difficulty = 0;  // meaningful only when changed
};

class VardiffManager {
 public:
  // Returns the current settings; called on every decision so that changes the
  // application makes at run time apply at once. Must be safe from any thread.
  using SettingsSource = std::function<config::VardiffConfig()>;

  // `clock` must outlive the manager.
  VardiffManager(SettingsSource settings, const util::Clock& clock);
  VardiffManager(config::VardiffConfig fixed, const util::Clock& clock);

  // startDiff when above 0, else minDiff.
  double StartDiff() const;
  // minDiff for NerdMiner devices (any letter case), else StartDiff().
  double StartDiffForUA(std::string_view user_agent) const;

  VardiffState NewState() const;
  void RecordQualifyingShare(VardiffState& state) const;
  // The window length; also the session's idle read time-out. A configured
  // value of 0 or below would make every read time out at once, so it is
  // taken as the default of 90 s.
  std::chrono::seconds RetargetInterval() const;

  // Decides whether `current` should change. `suggested` is the miner's own
  // floor (0 when it suggested none). Restarts the window whenever a decision
  // is taken, also when the decision is to keep the difficulty.
  RetargetDecision CheckRetarget(VardiffState& state, double current, double suggested) const;

 private:
  SettingsSource settings_;
  const util::Clock& clock_;
};

}  // namespace orefold::stratum
