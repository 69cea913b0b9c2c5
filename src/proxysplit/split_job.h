// SplitJob: one pool's job folded to fit the local server's joint extranonce
// layout, with what the server needs to register, broadcast and judge shares
// on it; and the two pool labels. Plain values: safe to copy between threads.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "upstream/job_params.h"

namespace orefold::proxysplit {

inline constexpr std::array<std::string_view, 2> kLabels = {"A", "B"};

// 0 for "A", 1 for "B", none for anything else (case matters).
inline std::optional<int> LabelIndex(std::string_view label) {
  if (label == kLabels[0]) return 0;
  if (label == kLabels[1]) return 1;
  return std::nullopt;
}

inline int OtherPool(int pool) { return 1 - pool; }

struct SplitJob {
  std::string id;          // the label, ":" and the pool's job id ("A:1f")
  std::string pool;        // "A" or "B"
  upstream::JobParams pool_job;  // as the pool sent it (its own id, unfolded coinbase)
  std::string coinbase1;   // the pool's coinbase 1 followed by its extranonce1
  std::string coinbase2;   // zero padding up to the pool's extranonce2 size, then its coinbase 2
  int pool_en2_size = 0;   // the pool's extranonce2 size when the job came
  // The pool difficulty in force when the job came: shares on this job are
  // judged against it, whichever pool is active when they arrive.
  double difficulty = 0;
  bool clean = false;      // miners must drop earlier work
  bool broadcast = false;  // a job of the active pool: send it to the miners now
};

}  // namespace orefold::proxysplit
