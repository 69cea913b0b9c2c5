// LANListener: what serves the page on the local network (the bridge does),
// as the LAN page's settings drive it.
#pragma once

#include <memory>
#include <string>

#include "appcore/page_key.h"
#include "util/error.h"

namespace orefold::appcore {

class LANListener {
 public:
  virtual ~LANListener() = default;
  // Serves the page on `address` (an IPv4 address), at the loopback page's port,
  // to callers that present `key`. Replaces a listener already open.
  virtual Status OpenLAN(const std::string& address, std::shared_ptr<const PageKey> key) = 0;
  virtual void CloseLAN() = 0;
  // Ends every connection and event socket from the local network at once.
  virtual void EndLANSessions() = 0;
  virtual unsigned short LANPort() const = 0;
};

}  // namespace orefold::appcore
