// Access control of the page bridge: the per-launch token and the checks that
// keep other web pages and other local users' browsers out. Pure functions of
// the request's header values; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace orefold::bridge {

// The token of an "Authorization: Bearer <token>" value; empty when it has another form.
std::string_view BearerToken(std::string_view authorization);

// The value of the `token` parameter of a request target's query, or empty.
std::string_view QueryToken(std::string_view target);

// The names this server answers to: loopback names with its port, and the bound
// address when it is not loopback. A DNS name pointing at us (rebinding) fails.
class HostRules {
 public:
  // `bound_address`: the IPv4 address listened on; `port`: the listening port.
  HostRules(std::string bound_address, unsigned short port);

  bool HostAllowed(std::string_view host) const;
  // An Origin header is accepted only when it names this server itself.
  bool OriginAllowed(std::string_view origin) const;

 private:
  std::string bound_address_;
  std::string port_;
};

}  // namespace orefold::bridge
