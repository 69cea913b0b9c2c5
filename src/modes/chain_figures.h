// ChainFigures: the network's figures as the page shows them (difficulty, hash
// rate, block height), fed by the node refresh in solo mode and by the pools'
// jobs in the proxy modes, and the tip the solo miners work on, which decides
// whether a block template is a new block.
//
// Threads: every method is safe from any thread; one lock guards the figures.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orefold::modes {

struct NetworkFigures {
  double difficulty = 0;
  double hashrate = 0;
  std::int64_t height = 0;
};

class ChainFigures {
 public:
  NetworkFigures Get() const;

  // The node's own figures (solo): its block count becomes the height shown;
  // a figure the node did not give keeps its value.
  void SetFromNode(std::optional<double> difficulty, std::optional<double> hashrate,
                   std::int64_t blocks);
  // From a pool job's compact bits; text that is no target changes nothing.
  void SetDifficultyFromBits(std::string_view bits_hex);
  // A clean job from a pool: a new block there, one more on the height shown.
  std::int64_t CountPoolBlock();

  // Solo: true when a template builds on another tip than the miners' current
  // one and is not an older fetch that lost a race; the tip is then taken.
  // A template on the tip already mined is not a new block: a second clean
  // job would make every miner drop its work.
  bool TakeNewTip(const std::string& previous_block_hash, std::int64_t template_height);
  // A new solo run mines whatever tip the node has now.
  void ForgetTip();

 private:
  mutable std::mutex mu_;
  NetworkFigures figures_;
  std::string tip_hash_;  // the previous-block hash of the template mined now
  std::int64_t tip_height_ = 0;
};

}  // namespace orefold::modes
