// The rule for the addresses notifications are sent to: https anywhere, plain
// http only to this computer or a private network (a token in clear must not
// cross the internet). The host must be written out; a name other than
// "localhost" counts as public over http, since it is not resolved here.
//
// Pure functions; safe from any thread.
#pragma once

#include <string_view>

#include "util/error.h"

namespace orefold::config {

// `what` names the setting in the error ("webhook URL: ...").
Status CheckNotifyURL(std::string_view url, std::string_view what);

// True for a loopback, private, link-local or unique-local IPv4/IPv6 literal, or "localhost".
bool IsLocalHost(std::string_view host);

}  // namespace orefold::config
