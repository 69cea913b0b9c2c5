// How saved passwords (the node's RPC password, the pools' worker
// passwords, the notification webhook addresses and the Telegram token) cross to the page. The page never receives a saved password: a
// set one reads as kMaskedSecret, an unset one as "". A value the page sends
// back as kMaskedSecret means "keep the saved password", so a settings form
// saved unchanged, or a connection test run from it, uses the saved one.
// A password found by node detection (cookie, node configuration file) is
// new to the page and is shown in clear so that it can be saved.
//
// Pure functions on values; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"

namespace orefold::appcore {

// Eight bullets: what a password field would show anyway, and not a password
// anyone types.
inline constexpr std::string_view kMaskedSecret =
    "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// kMaskedSecret for a set password, "" for an unset one.
std::string MaskSecret(const std::string& secret);

// `sent` unless it is kMaskedSecret, which stands for `saved`.
std::string UnmaskSecret(const std::string& sent, const std::string& saved);

// `settings` with every set password masked.
config::Settings MaskSecrets(config::Settings settings);

// Puts the saved password back wherever `candidate` holds kMaskedSecret.
void KeepMaskedSecrets(config::Settings& candidate, const config::Settings& saved);

// The saved worker password of the pool at `url` (pool A, else pool B of the
// split), "" when neither is at that address.
std::string SavedPoolPassword(const config::ProxyConfig& proxy, std::string_view url);

}  // namespace orefold::appcore
