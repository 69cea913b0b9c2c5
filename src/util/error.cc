/*
 * Wrap joins context and inner text with ": " and keeps the inner error behind a shared pointer so
 * Root can walk the chain.
 */
#include "util/error.h"

#include <cerrno>
#include <cstring>

namespace orefold {

Error Wrap(std::string_view context, Error inner) {
  Error outer(std::string(context) + ": " + inner.Message());
  outer.inner_ = std::make_shared<const Error>(std::move(inner));
  return outer;
}

std::unexpected<Error> FailErrno(std::string_view what) {
  return Fail(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace orefold
