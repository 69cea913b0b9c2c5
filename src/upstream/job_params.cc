/*
 * Checks the nine params of mining.notify and turns them into a JobParams. ParseJobNotify checks
 * the array size and then takes the job id. It copies the six text slots in table order through
 * member pointers, then reads the merkle branches. CheckFields then checks the hex and the
 * lengths. The first failure returns at once, and its message is the whole error; when params[8]
 * is not a boolean, clean_jobs is false.
 */
#include "upstream/job_params.h"

#include <fmt/format.h>

#include <string_view>

#include "util/hex.h"

namespace orefold::upstream {
namespace {

using wire::JSON;

constexpr std::size_t kNotifyParams = 9;
// prevHash and each merkle branch are 64 hex digits (32 bytes); version, nbits and ntime are 8 hex
// digits (4 bytes).
constexpr std::size_t kHashHexLength = 64;
constexpr std::size_t kWordHexLength = 8;

std::string RawText(const JSON& value) {
  return wire::ToJSONText(value);
}

// Pools send job ids as texts; some send numbers. Those become the text of
// the raw JSON without quotes and white space ("0" for nothing at all).
std::string JobIDFromRaw(const JSON& value) {
  // Example: the number 42 gives "42"; an empty string has raw text with only two quotes, so
  // nothing is left and it becomes "0"; null gives "0". Quotes inside a string are dropped too.
  std::string id;
  for (const char c : RawText(value)) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '"') id += c;
  }
  return id.empty() || id == "null" ? "0" : id;
}

Result<std::string> TextField(const JSON& value, std::string_view name) {
  if (value.is_string()) return value.get<std::string>();
  return Fail(fmt::format("failed to parse {}: expected a string, got {} (raw={})", name,
                          value.type_name(), RawText(value)));
}

Status CheckHex(const std::string& hex, std::string_view name) {
  if (auto decoded = util::HexDecode(hex); !decoded) {
    return Fail(fmt::format("invalid {} hex: {} ({})", name, decoded.error().Message(), hex));
  }
  return {};
}

// The length is checked before decoding, so a wrong length reports its size: a 63-digit prevHash
// gives "invalid prevHash length 63 (expected 64)".
Status CheckLength(const std::string& hex, std::string_view name, std::size_t expected) {
  if (hex.size() != expected) {
    return Fail(
        fmt::format("invalid {} length {} (expected {}): {}", name, hex.size(), expected, hex));
  }
  return CheckHex(hex, name);
}

// Null stands for no branches; anything else must be a list of 64-hex texts,
// or every share on the job would be built with the wrong merkle root.
Result<std::vector<std::string>> Branches(const JSON& value) {
  std::vector<std::string> branches;
  if (value.is_null()) return branches;
  if (!value.is_array()) return Fail("invalid merkle branches: " + RawText(value));
  for (const JSON& branch : value) {
    if (!branch.is_string()) return Fail("invalid merkle branch: " + RawText(branch));
    branches.push_back(branch.get<std::string>());
    // The branch is pushed before it is checked, but on failure the whole vector is thrown away.
    if (auto ok = CheckLength(branches.back(), "merkle branch", kHashHexLength); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return branches;
}

// Holds the index into params, the JobParams member to fill and the name used in errors. Index 0
// (job id), 4 (branches) and 8 (clean) are read elsewhere.
struct TextSlot {
  std::size_t position;
  std::string JobParams::*field;
  std::string_view name;
};

constexpr TextSlot kTextSlots[] = {
    {1, &JobParams::prev_hash, "prevHash"},  {2, &JobParams::coinbase1, "coinbase1"},
    {3, &JobParams::coinbase2, "coinbase2"}, {5, &JobParams::version, "version"},
    {6, &JobParams::nbits, "nbits"},         {7, &JobParams::ntime, "ntime"}};

// ParseJobNotify has already checked that there are at least nine entries, so every position in
// kTextSlots is in range.
Status ReadTexts(const JSON::array_t& p, JobParams& job) {
  for (const TextSlot& slot : kTextSlots) {
    auto text = TextField(p[slot.position], slot.name);
    if (!text) return std::unexpected(text.error());
    job.*slot.field = std::move(*text);
  }
  return {};
}

Status CheckFields(const JobParams& job) {
  Status ok = CheckLength(job.prev_hash, "prevHash", kHashHexLength);
  if (ok) ok = CheckLength(job.version, "version", kWordHexLength);
  if (ok) ok = CheckLength(job.nbits, "nbits", kWordHexLength);
  if (ok) ok = CheckLength(job.ntime, "ntime", kWordHexLength);
  // The coinbase parts have no fixed length; they only have to decode.
  if (ok) ok = CheckHex(job.coinbase1, "coinbase1");
  if (ok) ok = CheckHex(job.coinbase2, "coinbase2");
  return ok;
}

}  // namespace

Result<ParsedJob> ParseJobNotify(const JSON& params) {
  if (!params.is_array() || params.size() < kNotifyParams) {
    return Fail("invalid mining.notify params: " + RawText(params));
  }
  const auto& p = params.get_ref<const JSON::array_t&>();
  ParsedJob parsed;
  JobParams& job = parsed.job;
  // A non-empty string is used as it is. Any other value, the empty string included, goes through
  // JobIDFromRaw and is flagged.
  if (p[0].is_string() && !p[0].get_ref<const std::string&>().empty()) {
    job.job_id = p[0].get<std::string>();
  } else {
    job.job_id = JobIDFromRaw(p[0]);
    parsed.job_id_from_raw = true;
  }
  if (auto ok = ReadTexts(p, job); !ok) return std::unexpected(ok.error());
  auto branches = Branches(p[4]);
  if (!branches) return std::unexpected(branches.error());
  job.merkle_branches = std::move(*branches);
  job.clean_jobs = p[8].is_boolean() && p[8].get<bool>();
  if (auto ok = CheckFields(job); !ok) return std::unexpected(ok.error());
  return parsed;
}

}  // namespace orefold::upstream
