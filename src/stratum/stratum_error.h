// The one table of error kinds the server answers with, their codes and
// message texts, as wire::StratumError values (the error object of a
// response). Pure values and functions: safe from any thread.
#pragma once

#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "wire/message.h"

namespace orefold::stratum {

// Every error the server answers with. Arguments of MakeError, in order:
//   kUpstreamUnavailable: error text       kInvalidCoinbaseHex: see InvalidCoinbaseHex
//   kBuildHeader: header error text        kJobNotFound: quoted id, id list (QuoteText, FormatList)
//   kUpstreamAuthorization: pool's text    kUpstreamConnectFailed: connect error text
//   kAuthorizeHookRejected: the reason (use AuthorizeHookRejected for the empty-reason rule)
enum class ErrorKind {
  kUnknownMethod,
  kInvalidDifficulty,
  kUpstreamUnavailable,
  kNTimeOutOfRange,
  kInvalidCoinbaseHex,
  kBuildHeader,
  kJobNotFound,
  kDuplicateShare,
  kNotAuthorized,
  kEmptyWorkerName,
  kAuthorizationRejected,
  kUpstreamAuthorization,
  kUpstreamConnectFailed,
  kAuthorizeHookRejected,
  kNotSubscribed,
};

struct ErrorKindInfo {
  int code;
  std::string_view format;  // fmt format text; "{}" placeholders filled by MakeError
};

const ErrorKindInfo& InfoOf(ErrorKind kind);

template <class... Args>
wire::StratumError MakeError(ErrorKind kind, Args&&... args) {
  const ErrorKindInfo& info = InfoOf(kind);
  return {info.code, fmt::format(fmt::runtime(info.format), std::forward<Args>(args)...)};
}

// Code 21 for a share on a job we do not hold; `available` in any order.
wire::StratumError JobNotFound(std::string_view job_id, std::span<const std::string> available);
// Code 20 for coinbase parts that do not join into valid hex.
wire::StratumError InvalidCoinbaseHex(std::string_view cb1, std::string_view en1,
                                      std::string_view en2, std::string_view cb2,
                                      std::string_view decoder_error);
// Code 24 for a refusal of the authorize hook; an empty reason gets the standard text.
wire::StratumError AuthorizeHookRejected(std::string_view reason);

// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters: "1a" -> "\"1a\"".
std::string QuoteText(std::string_view text);
// Items separated by single spaces inside square brackets: [a b c].
std::string FormatList(std::span<const std::string> items);

}  // namespace orefold::stratum
