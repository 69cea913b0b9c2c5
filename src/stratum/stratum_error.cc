/*
 * Maps each ErrorKind to a code and an fmt text through one array indexed by the enum's value, and
 * prepares the argument text for the kinds that need quoting, list formatting or sizes. MakeError
 * looks a kind up with InfoOf and fills the placeholders; the helper constructors here only build
 * the arguments in the order the table's text expects.
 */
#include "stratum/stratum_error.h"

#include <array>

#include "wire/json_writer.h"

namespace orefold::stratum {
namespace {

constexpr int kCodeOther = 20;
constexpr int kCodeJobNotFound = 21;
constexpr int kCodeDuplicate = 22;
constexpr int kCodeUnauthorized = 24;
constexpr int kCodeNotSubscribed = 25;

// Indexed by ErrorKind; keep the order of the enum.
constexpr std::array<ErrorKindInfo, 15> kErrorTable{{
    {kCodeOther, "unknown method"},
    {kCodeOther, "invalid difficulty"},
    {kCodeOther, "upstream unavailable: {}"},
    {kCodeOther, "ntime out of range"},
    {kCodeOther, "invalid coinbase hex (cb1={} en1={} en2={} cb2={} total={}): {}"},
    {kCodeOther, "build header: {}"},
    {kCodeJobNotFound, "job not found: {} (available: {})"},
    {kCodeDuplicate, "duplicate share"},
    {kCodeUnauthorized, "not authorized"},
    {kCodeUnauthorized, "empty worker name"},
    {kCodeUnauthorized, "authorization rejected"},
    {kCodeUnauthorized, "{}"},
    {kCodeUnauthorized, "upstream connect failed: {}"},
    {kCodeUnauthorized, "{}"},
    {kCodeNotSubscribed, "not subscribed"},
}};

// Catches a table whose length differs from the enum's count; it cannot catch two entries in the
// wrong order.
static_assert(kErrorTable.size() == static_cast<std::size_t>(ErrorKind::kNotSubscribed) + 1);

// Uses wire::ShortEscape's text when it returns one, then \a and \v, then \xNN for the remaining
// control bytes and DEL (0x01 becomes \x01); every other byte, including those of multibyte UTF-8,
// is copied unchanged.
void AppendEscaped(char c, std::string& out) {
  if (const char* escape = wire::ShortEscape(c)) {
    out += escape;
    return;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (c == '\a') {
    out += "\\a";
  } else if (c == '\v') {
    out += "\\v";
  } else if (byte < 0x20 || byte == 0x7f) {
    out += fmt::format("\\x{:02x}", byte);
  } else {
    out += c;
  }
}

}  // namespace

const ErrorKindInfo& InfoOf(ErrorKind kind) {
  return kErrorTable[static_cast<std::size_t>(kind)];
}

wire::StratumError JobNotFound(std::string_view job_id, std::span<const std::string> available) {
  return MakeError(ErrorKind::kJobNotFound, QuoteText(job_id), FormatList(available));
}

wire::StratumError InvalidCoinbaseHex(std::string_view cb1, std::string_view en1,
                                      std::string_view en2, std::string_view cb2,
                                      std::string_view decoder_error) {
  // Sizes are character counts of each part as received: cb1 of 8, en1 of 8, en2 of 8 and cb2 of
  // 10 give total=34.
  const std::size_t total = cb1.size() + en1.size() + en2.size() + cb2.size();
  return MakeError(ErrorKind::kInvalidCoinbaseHex, cb1.size(), en1.size(), en2.size(), cb2.size(),
                   total, decoder_error);
}

wire::StratumError AuthorizeHookRejected(std::string_view reason) {
  if (reason.empty()) reason = "authorization rejected by upstream pool";
  return MakeError(ErrorKind::kAuthorizeHookRejected, reason);
}

std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) AppendEscaped(c, out);
  out += '"';
  return out;
}

std::string FormatList(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

}  // namespace orefold::stratum
