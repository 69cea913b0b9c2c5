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
