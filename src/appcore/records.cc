#include "appcore/records.h"

namespace orefold::appcore {

void to_json(nlohmann::json& j, const ShareBarPoint& bar) {
  j = {{"time", bar.Time}, {"difficulty", bar.Difficulty}};
}

void to_json(nlohmann::json& j, const LastShareInfo& s) {
  j = {{"header", s.Header},         {"nonce", s.Nonce}, {"hash", s.Hash},
       {"difficulty", s.Difficulty}, {"time", s.Time},   {"worker", s.Worker}};
}

}  // namespace orefold::appcore
