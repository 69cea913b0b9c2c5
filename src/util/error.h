// Error values. Failures travel as `Result<T>`; a wrapped error reads
// "context: inner" and keeps the inner error for callers that inspect it.
// Error is a value type and safe to copy between threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orefold {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The full text, wrapping contexts included.
  const std::string& Message() const { return message_; }
  // The error this one wraps, or nullptr.
  const Error* Inner() const { return inner_.get(); }
  // The innermost error of the chain (this one when nothing is wrapped).
  const Error& Root() const { return inner_ ? inner_->Root() : *this; }

  friend Error Wrap(std::string_view context, Error inner);

 private:
  std::string message_;
  std::shared_ptr<const Error> inner_;
};

// "context: inner".
Error Wrap(std::string_view context, Error inner);

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> Fail(std::string_view context, Error inner) {
  return std::unexpected<Error>(Wrap(context, std::move(inner)));
}

// "what: <the text of errno>", for a system call that just failed.
std::unexpected<Error> FailErrno(std::string_view what);

}  // namespace orefold
