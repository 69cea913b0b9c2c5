// RotatingFile: appends lines to a log file and, where the next line would take
// it past a size limit, renames it to "<name>.1" (shifting ".1" to ".2" and so
// on, dropping the oldest beyond `keep`) and starts a new one. Not thread-safe:
// one writer owns it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/error.h"
#include "util/unique_fd.h"

namespace orefold::logger {

struct RotationLimits {
  std::uintmax_t max_bytes = 20 * 1024 * 1024;  // 0: never rotates
  int keep = 5;  // old files kept beside the current one
};

class RotatingFile {
 public:
  // Opens `path` for appending, rotating first when it is already at the limit.
  static Result<RotatingFile> Open(const std::filesystem::path& path, RotationLimits limits);

  // An already open file that never rotates (a device, a test's file).
  explicit RotatingFile(util::UniqueFd file);

  // Appends `text`, whole lines, with one write per file it lands in: lines
  // that would pass the limit go into the next file (a line longer than the
  // limit into a file of its own). Write failures lose text and nothing else.
  void Append(std::string_view text);

  void Close() { file_.Reset(); }

 private:
  RotatingFile(util::UniqueFd file, std::filesystem::path path, RotationLimits limits,
               std::uintmax_t size);
  bool Rotates() const { return !path_.empty() && limits_.max_bytes > 0; }
  std::size_t FittingPart(std::string_view text) const;
  void Rotate();
  void WriteAll(std::string_view text);

  util::UniqueFd file_;
  std::filesystem::path path_;  // empty: never rotates
  RotationLimits limits_;
  std::uintmax_t size_ = 0;
};

}  // namespace orefold::logger
