/*
 * Gets the executable's path by reading the Linux /proc/self/exe link one level, reporting the
 * error code's message on failure.
 */
#include "platform/paths.h"

#include <system_error>

namespace orefold::platform {

Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(ec.message());
  return path;
}

}  // namespace orefold::platform
