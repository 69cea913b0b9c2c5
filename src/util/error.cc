#include "util/error.h"

namespace orefold {

Error Wrap(std::string_view context, Error inner) {
  Error outer(std::string(context) + ": " + inner.Message());
  outer.inner_ = std::make_shared<const Error>(std::move(inner));
  return outer;
}

}  // namespace orefold
