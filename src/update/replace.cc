/*
 * Swaps a fresh executable in for the installed one by renames: the installed file's permissions
 * are copied to the fresh file, the installed file moves to a ".old" path, the fresh one takes its
 * name, and the moved-aside copy is deleted. A caller-given rename function replaces
 * std::filesystem::rename, and a failed second move tries to move the old file back.
 */
#include "update/replace.h"

#include <fmt/format.h>

namespace orefold::update {
namespace fs = std::filesystem;
namespace {

std::error_code DefaultRename(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

std::error_code CopyMode(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const fs::perms mode = fs::status(from, error).permissions();
  if (!error) fs::permissions(to, mode, fs::perm_options::replace, error);
  return error;
}

}  // namespace

fs::path AsidePath(const fs::path& installed) {
  fs::path aside = installed;
  aside += ".old";
  return aside;
}

Status ReplaceExecutable(const fs::path& installed, const fs::path& fresh,
                         const RenameFile& rename) {
  const RenameFile& move = rename ? rename : RenameFile(DefaultRename);
  if (auto error = CopyMode(installed, fresh)) {
    return Fail("apply update", Error("copy the file mode: " + error.message()));
  }
  const fs::path aside = AsidePath(installed);
  if (auto error = move(installed, aside)) {
    return Fail("apply update", Error("move the installed executable aside: " + error.message()));
  }
  if (auto error = move(fresh, installed)) {
    const std::string apply_error = "move the new executable in place: " + error.message();
    // If this also fails, no file is left at the installed path, and both messages are returned.
    if (auto rollback = move(aside, installed)) {
      return Fail(fmt::format("apply failed and rollback failed: {} (rollback: {})", apply_error,
                              rollback.message()));
    }
    return Fail("apply update", Error(apply_error));
  }
  std::error_code ignored;
  fs::remove(aside, ignored);  // the running program keeps its open image
  return {};
}

}  // namespace orefold::update
