/*
 * Decodes a device's system-information JSON into DeviceSystemInfo and derives display values from
 * it. ParseSystemInfo looks up each key in a table of lower-case names paired with member
 * pointers, and std::visit on the pointer's type picks a Setter overload that checks the JSON type
 * before storing. The best-difficulty key is kept as text through AnyText, which prints numbers
 * with BestDiffText. The decoded info then feeds PowerWatts, IsMiningDevice and the two record
 * converters.
 */
#include "miner/device_info.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>
#include <variant>

namespace orefold::miner {

namespace {

using JSON = nlohmann::json;
using Info = DeviceSystemInfo;

// Any JSON value, kept as text: some devices send the best difficulty as "1.2M", others as a
// number.
struct AnyAsText {
  // Written through AnyText, so any JSON type is accepted and this key never fails the parse.
  std::string Info::*member;
};

using Member = std::variant<double Info::*, std::int64_t Info::*, std::string Info::*, AnyAsText>;

struct Key {
  // Must be all lower case: FindKey lowers the incoming name before comparing, so an entry with
  // capitals would never match.
  std::string_view lower_name;
  Member member;
};

// The pointer type of each entry picks the Setter overload. For example, "hashRate" lowers to
// "hashrate", whose double member requires a JSON number.
constexpr Key kKeys[] = {
    {"power", &Info::power},
    {"voltage", &Info::voltage},
    {"current", &Info::current},
    {"temp", &Info::temp},
    {"vrtemp", &Info::vr_temp},
    {"hashrate", &Info::hash_rate},
    {"bestdiff", AnyAsText{&Info::best_diff}},
    {"freeheap", &Info::free_heap},
    {"hostname", &Info::hostname},
    {"asicmodel", &Info::asic_model},
    {"stratumurl", &Info::stratum_url},
    {"stratumport", &Info::stratum_port},
    {"stratumuser", &Info::stratum_user},
    {"version", &Info::version},
    {"boardversion", &Info::board_version},
};

const Key* FindKey(const std::string& name) {
  std::string lower = name;
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = std::ranges::find(kKeys, lower, &Key::lower_name);
  return it == std::end(kKeys) ? nullptr : &*it;
}

Status WrongType(const std::string& name, const JSON& value, std::string_view want) {
  // type_name gives "array" and "object", which take "an"; "string", "number" and "boolean" take
  // "a".
  return Fail(fmt::format("system info: key \"{}\" is {} {}, want {}", name,
                          value.is_array() || value.is_object() ? "an" : "a", value.type_name(),
                          want));
}

std::string AnyText(const JSON& value) {
  // Strings are kept verbatim, numbers are printed by BestDiffText, and booleans, arrays and
  // objects are stored as their JSON dump, such as "true".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return BestDiffText(value.get<double>());
  return value.dump();
}

// JSON integers only; 3333.0 is a float and, like an unsigned value past the signed range, refused.
bool IsSignedInteger(const JSON& value) {
  // nlohmann parses non-negative integers as unsigned, so 3333 arrives here and passes, while 2^63
  // is refused.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
  }
  // Only negative integers reach this point as integers; floats fail it.
  return value.is_number_integer();
}

// Holds references into the loop's current item, so it lives for a single visit.
struct Setter {
  const std::string& name;
  const JSON& value;
  Info& info;

  template <class T>
  Status Set(T Info::*member, bool type_fits, std::string_view want) const {
    // On a mismatch nothing is stored, and the error ends the whole parse.
    if (!type_fits) return WrongType(name, value, want);
    info.*member = value.get<T>();
    return {};
  }
  Status operator()(double Info::*m) const { return Set(m, value.is_number(), "a number"); }
  Status operator()(std::int64_t Info::*m) const {
    return Set(m, IsSignedInteger(value), "an integer");
  }
  Status operator()(std::string Info::*m) const { return Set(m, value.is_string(), "a string"); }
  Status operator()(AnyAsText any) const {
    info.*any.member = AnyText(value);
    return {};
  }
};

// Digits and decimal exponent of the shortest round-trip form: 1234567 -> ("1.234567", 6).
std::pair<std::string, int> ShortestScientific(double value) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  std::string text(buffer, end);
  // Example: 1234567 prints as "1.234567e+06", giving e = 8.
  std::size_t e = text.find('e');
  int exponent = 0;
  // The '+' is skipped because from_chars accepts a leading '-' but not a '+'.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  return {text.substr(0, e), exponent};
}

}  // namespace

Result<DeviceSystemInfo> ParseSystemInfo(std::string_view body) {
  // The null callback and false turn off exceptions; invalid input comes back as a discarded
  // value.
  JSON json = JSON::parse(body, nullptr, false);
  if (json.is_discarded()) return Fail("system info: not valid JSON");
  if (!json.is_object())
    return Fail(fmt::format("system info: {} instead of an object", json.type_name()));
  DeviceSystemInfo info;
  for (const auto& [name, value] : json.items()) {
    const Key* key = FindKey(name);
    // Unknown keys and nulls are skipped, so those members keep their zero values.
    if (key == nullptr || value.is_null()) continue;
    // The first key of the wrong type discards every member stored before it.
    if (Status stored = std::visit(Setter{name, value, info}, key->member); !stored) {
      return std::unexpected(stored.error());
    }
  }
  return info;
}

std::string BestDiffText(double value) {
  auto [mantissa, exponent] = ShortestScientific(value);
  // Example: 1500000 gives ("1.5", 6), so the result is "1.5e+06"; 0.00001 gives "1e-05"; 12345.5
  // has exponent 4 and stays fixed as "12345.5".
  if (exponent < -4 || exponent >= 6) {
    return fmt::format("{}e{}{:02}", mantissa, exponent < 0 ? '-' : '+', std::abs(exponent));
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  return std::string(buffer, end);
}

double PowerWatts(const DeviceSystemInfo& info) {
  if (info.power <= 0 && info.voltage > 0 && info.current > 0) {
    // Example: 5000 mV × 3000 mA = 15e6 µW, so 15 W.
    return info.voltage * info.current / 1e6;
  }
  return info.power;
}

bool IsMiningDevice(const DeviceSystemInfo& info) {
  return !info.asic_model.empty() || info.hash_rate != 0;
}

DiscoveredMiner ToDiscoveredMiner(const std::string& ip, const DeviceSystemInfo& info) {
  std::string pool = info.stratum_url;
  // Example: "host" with port 3333 becomes "host:3333"; a port of 0 leaves "host" alone.
  if (info.stratum_port > 0) pool += fmt::format(":{}", info.stratum_port);
  return {
      .ip = ip,
      .hostname = info.hostname,
      .model = info.asic_model,
      .hashrate = info.hash_rate,
      .temperature = info.temp,
      .current_pool = std::move(pool),
      .firmware = info.version,
  };
}

MinerTelemetry ToTelemetry(const std::string& ip, double ping_ms, const DeviceSystemInfo& info) {
  return {.ip = ip,
          .responded = true,
          .ping_ms = ping_ms,
          .power = PowerWatts(info),
          .voltage = info.voltage,
          .current = info.current,
          .temp = info.temp,
          .vr_temp = info.vr_temp,
          .hash_rate = info.hash_rate,
          .best_diff = info.best_diff,
          .asic_model = info.asic_model,
          .version = info.version,
          .hostname = info.hostname};
}

}  // namespace orefold::miner
