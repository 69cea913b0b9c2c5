/*
 * Keeps the page's key in memory behind a mutex and mirrors it in a file. Open reads the key or
 * writes a fresh one, Renew replaces both, and Current and Matches read under the lock.
 */
#include "appcore/page_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "util/secret.h"
#include "util/unique_fd.h"

namespace orefold::appcore {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeyChars = 64;

bool IsKey(std::string_view text) {
  // Exactly 64 lowercase hex characters; a missing file, uppercase digits or a trailing carriage
  // return all fail, and Open then replaces the key.
  return text.size() == kKeyChars &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Written to a new file of mode 0600 and renamed over the old one: a crash
// leaves either key whole, and the key is never readable by others.
Status WriteKey(const fs::path& file, const std::string& key) {
  const fs::path temporary = file.string() + ".new";
  ::unlink(temporary.c_str());
  util::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.Valid()) return FailErrno(temporary.string());
  const std::string line = key + "\n";
  if (::write(fd.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
      ::fsync(fd.Get()) != 0) {
    return FailErrno(temporary.string());
  }
  // The descriptor is released before the rename, and the data is already synced, so the renamed
  // file holds the whole line.
  fd.Reset();
  if (::rename(temporary.c_str(), file.c_str()) != 0) return FailErrno(file.string());
  return {};
}

std::string ReadKey(const fs::path& file) {
  std::ifstream in(file);
  std::string key;
  std::getline(in, key);
  return key;
}

}  // namespace

Result<std::shared_ptr<PageKey>> PageKey::Open(fs::path file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Fail(file.parent_path().string() + ": " + ec.message());
  if (std::string key = ReadKey(file); IsKey(key)) {
    // An existing key file keeps its key but loses any group or other permissions.
    if (::chmod(file.c_str(), 0600) != 0) return FailErrno(file.string());
    return std::make_shared<PageKey>(std::move(file), std::move(key));
  }
  auto key = util::NewSecret("page key");
  if (!key) return std::unexpected(key.error());
  if (auto written = WriteKey(file, *key); !written) return std::unexpected(written.error());
  return std::make_shared<PageKey>(std::move(file), std::move(*key));
}

PageKey::PageKey(fs::path file, std::string key) : file_(std::move(file)), key_(std::move(key)) {}

std::string PageKey::Current() const {
  std::lock_guard lock(mu_);
  return key_;
}

bool PageKey::Matches(std::string_view offered) const {
  std::lock_guard lock(mu_);
  return util::SecretMatches(key_, offered);
}

Status PageKey::Renew() {
  auto key = util::NewSecret("page key");
  if (!key) return std::unexpected(key.error());
  // The secret is made outside the lock. Writing under the lock keeps file and memory in step, and
  // a failed write leaves the old key in force.
  std::lock_guard lock(mu_);
  if (auto written = WriteKey(file_, *key); !written) return written;
  key_ = std::move(*key);
  return {};
}

}  // namespace orefold::appcore
