// PageKey: the long-lived access key of the page on the local network. Kept in
// one file of the data directory (mode 0600) so that a bookmarked link keeps
// working across restarts; renewing it writes the new key before it takes
// effect. Never log it. Safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "util/error.h"

namespace orefold::appcore {

class PageKey {
 public:
  // The key in `file`, or a new one written there when the file is missing or
  // holds no key. A file others may read is closed to them first.
  static Result<std::shared_ptr<PageKey>> Open(std::filesystem::path file);

  std::string Current() const;
  // Constant-time: the time taken does not depend on where the texts differ.
  bool Matches(std::string_view offered) const;
  // A new key, saved; the old one no longer matches once this returns.
  Status Renew();

  PageKey(std::filesystem::path file, std::string key);

 private:
  const std::filesystem::path file_;
  mutable std::mutex mu_;
  std::string key_;  // guarded by mu_
};

}  // namespace orefold::appcore
