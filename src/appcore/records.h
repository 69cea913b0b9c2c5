// Records the application core hands to the page. Plain values.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace orefold::appcore {

// One bar of the share chart. JSON: {"time", "difficulty"}.
struct ShareBarPoint {
  std::int64_t Time = 0;  // milliseconds since the Unix epoch
  double Difficulty = 0;  // the share's own difficulty

  bool operator==(const ShareBarPoint&) const = default;
};

// The newest accepted share. JSON: {"header", "nonce", "hash", "difficulty", "time", "worker"}.
struct LastShareInfo {
  std::string Header;
  std::string Nonce;
  std::string Hash;
  double Difficulty = 0;
  std::int64_t Time = 0;  // milliseconds since the Unix epoch
  std::string Worker;
};

// The Miners view's fleet summary: hash rate, power and what it costs.
struct FleetOverview {
  double TotalHashrate = 0;  // H/s
  double BlockChance = 0;    // percent within 24 hours
  double TotalWatts = 0;
  std::int64_t PowerResponded = 0;
  std::int64_t PowerQueried = 0;
  double DailyCost = 0;        // electricity cost x 24 h x kW
  double ElectricityCost = 0;  // per kWh
  double Efficiency = 0;       // W per TH/s
};

template <class BasicJson>
void to_json(BasicJson& j, const FleetOverview& f) {
  j = BasicJson{{"totalHashrate", f.TotalHashrate},   {"blockChance", f.BlockChance},
                {"totalWatts", f.TotalWatts},         {"powerResponded", f.PowerResponded},
                {"powerQueried", f.PowerQueried},     {"dailyCost", f.DailyCost},
                {"electricityCost", f.ElectricityCost}, {"efficiency", f.Efficiency}};
}

template <class BasicJson>
void to_json(BasicJson& j, const ShareBarPoint& bar) {
  j = BasicJson{{"time", bar.Time}, {"difficulty", bar.Difficulty}};
}

template <class BasicJson>
void to_json(BasicJson& j, const LastShareInfo& s) {
  j = BasicJson{{"header", s.Header},         {"nonce", s.Nonce}, {"hash", s.Hash},
                {"difficulty", s.Difficulty}, {"time", s.Time},   {"worker", s.Worker}};
}

}  // namespace orefold::appcore
