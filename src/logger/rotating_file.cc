/*
 * Appends text to one log file and tracks its size in size_, so rotation needs no further stat
 * calls. Open rotates a file that is already at the limit before opening it. Append cuts the text
 * at line ends with FittingPart and calls Rotate before a part would pass max_bytes. WriteAll
 * writes each part and adds only the bytes actually written to size_.
 */
#include "logger/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orefold::logger {
namespace {

int OpenForAppend(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

std::filesystem::path Numbered(const std::filesystem::path& path, int n) {
  return path.string() + "." + std::to_string(n);
}

// ".keep-1" to ".keep", ..., the file itself to ".1"; rename replaces the oldest.
void ShiftOldFiles(const std::filesystem::path& path, int keep) {
  // With keep 3, .2 becomes .3, then .1 becomes .2, so the old .3 is replaced; failed renames of
  // missing files are ignored.
  for (int n = keep - 1; n >= 1; --n) std::rename(Numbered(path, n).c_str(), Numbered(path, n + 1).c_str());
  if (keep >= 1) {
    std::rename(path.c_str(), Numbered(path, 1).c_str());
  } else {
    std::remove(path.c_str());
  }
}

}  // namespace

Result<RotatingFile> RotatingFile::Open(const std::filesystem::path& path,
                                        RotationLimits limits) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      limits.max_bytes > 0 && static_cast<std::uintmax_t>(existing.st_size) >= limits.max_bytes) {
    ShiftOldFiles(path, limits.keep);
  }
  util::UniqueFd file(OpenForAppend(path));
  if (!file.Valid()) return Fail("open log file", orefold::Error(std::strerror(errno)));
  struct stat opened {};
  // O_APPEND continues after the existing bytes, so the count starts from them; a failed fstat
  // counts 0.
  const std::uintmax_t size = ::fstat(file.Get(), &opened) == 0 ? opened.st_size : 0;
  return RotatingFile(std::move(file), path, limits, size);
}

RotatingFile::RotatingFile(util::UniqueFd file) : file_(std::move(file)) {}

RotatingFile::RotatingFile(util::UniqueFd file, std::filesystem::path path, RotationLimits limits,
                           std::uintmax_t size)
    : file_(std::move(file)), path_(std::move(path)), limits_(limits), size_(size) {}

void RotatingFile::Append(std::string_view text) {
  while (!text.empty()) {
    std::size_t part = text.size();
    if (Rotates()) {
      // Rotating a full file first keeps room in FittingPart above zero.
      if (size_ >= limits_.max_bytes) Rotate();
      part = FittingPart(text);
      // After Rotate, size_ is 0, so the next FittingPart returns at least the first line and the
      // loop moves on.
      if (part == 0) {
        Rotate();
        continue;
      }
    }
    WriteAll(text.substr(0, part));
    text.remove_prefix(part);
  }
}

// The longest run of whole lines that keeps the file within the limit; 0 when
// not even the first line fits a file that already holds something.
std::size_t RotatingFile::FittingPart(std::string_view text) const {
  const std::uintmax_t room = limits_.max_bytes - size_;  // > 0 here
  if (text.size() <= room) return text.size();
  // With max 100, size 90 and text "aaaa\nbbbbbbbb\n", room is 10, the newline at index 4 is
  // found, and 5 bytes fit.
  const auto last = text.rfind('\n', static_cast<std::size_t>(room) - 1);
  if (last != std::string_view::npos) return last + 1;
  if (size_ > 0) return 0;
  const auto first = text.find('\n');
  return first == std::string_view::npos ? text.size() : first + 1;
}

// A failed reopen leaves the file closed: later lines are lost, as on a full disk.
void RotatingFile::Rotate() {
  file_.Reset();
  ShiftOldFiles(path_, limits_.keep);
  file_ = util::UniqueFd(OpenForAppend(path_));
  size_ = 0;
}

void RotatingFile::WriteAll(std::string_view text) {
  if (!file_.Valid()) return;
  while (!text.empty()) {
    const auto n = ::write(file_.Get(), text.data(), text.size());
    // A short write goes on with the rest; an error or a zero-byte write drops what remains.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    size_ += static_cast<std::uintmax_t>(n);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace orefold::logger
