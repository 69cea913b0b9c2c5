/*
 * Checks a copy of the settings before it is saved. Validate fills an empty mining mode with
 * "solo" and checks the stratum port. It then checks either the proxy (with its hashrate split) or
 * the node port and payout address, then vardiff and the stratum line size, and finally calls
 * ValidateAppSettings. ValidateAppSettings checks metrics, currency, the explorer link and
 * notifications, and can also run alone. Each helper stops at its first failing check, so the
 * caller gets a single error even when several fields are wrong.
 */
#include "config/validate.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "coin/address.h"
#include "coin/coins.h"
#include "util/ipv4_text.h"
#include "config/notify_kinds.h"
#include "config/webhook_url.h"

namespace orefold::config {
namespace {

// Port 0 and anything above 65535 are refused: 0 and 70000 both fail.
bool IsPort(int port) {
  return port >= 1 && port <= 65535;
}

// Called only when Split is set and enabled, so the dereference has a value. Pass-through is
// tested first, so a pass-through config with an empty Pool B reports the mode conflict.
Status ValidateSplit(const ProxyConfig& proxy) {
  const SplitConfig& split = *proxy.Split;
  if (proxy.PassThrough) {
    return Fail("hashrate splitting cannot be combined with pass-through mode");
  }
  if (split.PoolB.URL.empty()) return Fail("hashrate splitting requires a Pool B URL");
  if (split.PoolB.WorkerName.empty()) {
    return Fail("hashrate splitting requires a Pool B worker name");
  }
  // Both pools keep a share. A value of 1 leaves 99% to Pool B, while 0 and 100 are refused.
  if (split.SplitPercentA < 1 || split.SplitPercentA > 99) {
    return Fail("split percentage must be between 1 and 99");
  }
  return {};
}

Status ValidateProxy(const ProxyConfig& proxy) {
  if (proxy.URL.empty()) return Fail("proxy mode requires a pool URL");
  // The worker name may be empty only in pass-through mode.
  if (proxy.WorkerName.empty() && !proxy.PassThrough) {
    return Fail("proxy mode requires a worker name");
  }
  // A split that is present but disabled is not checked, so its fields may stay empty.
  if (proxy.Split && proxy.Split->Enabled) return ValidateSplit(proxy);
  return {};
}

// Solo and any other mode word: the node endpoint and the payout address.
Status ValidateSolo(const Settings& settings) {
  if (!IsPort(settings.Node.Port)) {
    return Fail(fmt::format("invalid node port: {}", settings.Node.Port));
  }
  const std::string& address = settings.Mining.PayoutAddress;
  // An empty payout address passes without looking up the coin.
  if (address.empty()) return {};
  const coin::CoinDef& coin = coin::Get(settings.Mining.Coin);
  if (!coin::ValidateAddress(coin, address).valid) {
    return Fail(fmt::format("invalid {} address format: {}", coin.Name, address));
  }
  return {};
}

// Written as "not greater than zero" so that a NaN fails too.
Status ValidateVardiff(const VardiffConfig& vardiff) {
  if (!(vardiff.MinDiff > 0)) return Fail("vardiff min_diff must be positive");
  if (vardiff.TargetTimeSec <= 0) return Fail("vardiff target_time must be at least 1 second");
  return {};
}

// The page prints the symbol as text beside every cost: short, and no control
// characters or markup.
Status ValidateCurrency(const AppConfig& app) {
  const std::string& symbol = app.CurrencySymbol;
  const bool symbol_ok =
      !symbol.empty() && symbol.size() <= 8 && std::ranges::none_of(symbol, [](char c) {
        // Bytes are tested as unsigned, so a multi-byte UTF-8 symbol such as € passes. Its three
        // bytes count toward the 8-byte limit.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '<' || c == '>' || c == '&';
      });
  if (!symbol_ok) return Fail(fmt::format("invalid currency symbol: \"{}\"", symbol));
  const std::string& code = app.CurrencyCode;
  const bool code_ok =
      code.size() == 3 && std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!code_ok) {
    return Fail(fmt::format("invalid currency code: \"{}\" (three capital letters, as USD)", code));
  }
  return {};
}

// Checked even while the endpoint is off, so that turning it on cannot fail later.
Status ValidateMetrics(const AppConfig& app) {
  if (!IsPort(app.MetricsPort)) {
    return Fail(fmt::format("invalid metrics port: {}", app.MetricsPort));
  }
  if (!util::IsIPv4Text(app.MetricsAddress)) {
    return Fail(fmt::format("invalid metrics address (an IPv4 address): {}", app.MetricsAddress));
  }
  return {};
}

// The page shows the filled-in template as a link: only web addresses, and
// nothing that could leave the attribute.
Status ValidateExplorerURL(const std::string& url) {
  if (url.empty()) return {};
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return Fail("block explorer URL must start with https:// or http://");
  }
  for (const char c : url) {
    // Any byte up to and including space fails, as do the quote, apostrophe, angle brackets,
    // backtick and backslash. Bytes above 0x7f pass.
    if (static_cast<unsigned char>(c) <= ' ' || std::string_view("\"'<>`\\").contains(c)) {
      return Fail("block explorer URL must not contain spaces, quotes or angle brackets");
    }
  }
  return {};
}

// An empty URL fails only for an enabled channel. A filled-in URL is checked even when the channel
// is off.
Status CheckChannelURL(const NotifyChannel& channel, std::string_view what) {
  if (channel.URL.empty()) {
    if (channel.Enabled) return Fail(fmt::format("{}: an address is required", what));
    return {};
  }
  return CheckNotifyURL(channel.URL, what);
}

// A misspelt kind would silently keep a channel quiet about it.
Status CheckKinds(const NotifyChannel& channel, std::string_view what) {
  for (const std::string& kind : channel.Kinds) {
    // A kind must match an entry of kChoosable exactly, case included. Only the first unknown kind
    // is reported.
    if (std::ranges::find(notify_kind::kChoosable, kind) == notify_kind::kChoosable.end()) {
      return Fail(fmt::format("{} notifications: unknown event kind \"{}\"", what, kind));
    }
  }
  return {};
}

Status ValidateNotify(const NotifyConfig& notify) {
  // Kinds are checked for all six channels, enabled or not, before any URL.
  const std::pair<const NotifyChannel*, std::string_view> channels[] = {
      {&notify.Page, "page"},    {&notify.Desktop, "desktop"}, {&notify.Webhook, "webhook"},
      {&notify.Ntfy, "ntfy"},    {&notify.Discord, "Discord"}, {&notify.Telegram, "Telegram"}};
  for (const auto& [channel, what] : channels) {
    if (Status s = CheckKinds(*channel, what); !s) return s;
  }
  if (Status s = CheckChannelURL(notify.Webhook, "webhook URL"); !s) return s;
  if (Status s = CheckChannelURL(notify.Ntfy, "ntfy topic URL"); !s) return s;
  if (Status s = CheckChannelURL(notify.Discord, "Discord webhook URL"); !s) return s;
  // TelegramAPI is checked whether Telegram is enabled or not. An empty value fails the scheme
  // test in CheckNotifyURL.
  if (Status s = CheckNotifyURL(notify.TelegramAPI, "Telegram API URL"); !s) return s;
  if (notify.Telegram.Enabled && (notify.Telegram.Token.empty() || notify.Telegram.ChatID.empty())) {
    return Fail("Telegram: a bot token and a chat id are required");
  }
  // 0 is accepted and, as the message says, turns the drop alert off.
  if (notify.HashrateDropPct < 0 || notify.HashrateDropPct > 99) {
    return Fail("hash-rate drop percentage must be between 0 (off) and 99");
  }
  return {};
}

}  // namespace

Status Validate(Settings& settings) {
  // The default is written into the caller's settings, so the copy that gets saved carries it.
  // This is why Validate takes a non-const reference.
  if (settings.MiningMode.empty()) settings.MiningMode = "solo";
  if (!IsPort(settings.Stratum.Port)) {
    return Fail(fmt::format("invalid stratum port: {}", settings.Stratum.Port));
  }
  // Any mode other than "proxy", including unknown words, is checked as solo.
  const Status mode =
      settings.MiningMode == "proxy" ? ValidateProxy(settings.Proxy) : ValidateSolo(settings);
  if (!mode) return mode;
  if (Status vardiff = ValidateVardiff(settings.Vardiff); !vardiff) return vardiff;
  if (settings.Stratum.MaxLineSizeKB <= 0) {
    return Fail("stratum max_line_size_kb must be positive");
  }
  // The app checks run last, so a mining error is reported before any page or notification error.
  return ValidateAppSettings(settings);
}

Status ValidateAppSettings(const Settings& settings) {
  if (Status metrics = ValidateMetrics(settings.App); !metrics) return metrics;
  if (Status currency = ValidateCurrency(settings.App); !currency) return currency;
  if (Status explorer = ValidateExplorerURL(settings.App.BlockExplorerURL); !explorer) {
    return explorer;
  }
  return ValidateNotify(settings.Notify);
}

}  // namespace orefold::config
