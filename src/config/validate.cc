#include "config/validate.h"

#include <fmt/format.h>

#include "coin/address.h"
#include "coin/coins.h"
#include "config/webhook_url.h"

namespace orefold::config {
namespace {

bool IsPort(int port) {
  return port >= 1 && port <= 65535;
}

Status ValidateSplit(const ProxyConfig& proxy) {
  const SplitConfig& split = *proxy.Split;
  if (proxy.PassThrough) {
    return Fail("hashrate splitting cannot be combined with pass-through mode");
  }
  if (split.PoolB.URL.empty()) return Fail("hashrate splitting requires a Pool B URL");
  if (split.PoolB.WorkerName.empty()) {
    return Fail("hashrate splitting requires a Pool B worker name");
  }
  if (split.SplitPercentA < 1 || split.SplitPercentA > 99) {
    return Fail("split percentage must be between 1 and 99");
  }
  return {};
}

Status ValidateProxy(const ProxyConfig& proxy) {
  if (proxy.URL.empty()) return Fail("proxy mode requires a pool URL");
  if (proxy.WorkerName.empty() && !proxy.PassThrough) {
    return Fail("proxy mode requires a worker name");
  }
  if (proxy.Split && proxy.Split->Enabled) return ValidateSplit(proxy);
  return {};
}

// Solo and any other mode word: the node endpoint and the payout address.
Status ValidateSolo(const Settings& settings) {
  if (!IsPort(settings.Node.Port)) {
    return Fail(fmt::format("invalid node port: {}", settings.Node.Port));
  }
  const std::string& address = settings.Mining.PayoutAddress;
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

Status CheckChannelURL(const NotifyChannel& channel, std::string_view what) {
  if (channel.URL.empty()) {
    if (channel.Enabled) return Fail(fmt::format("{}: an address is required", what));
    return {};
  }
  return CheckNotifyURL(channel.URL, what);
}

Status ValidateNotify(const NotifyConfig& notify) {
  if (Status s = CheckChannelURL(notify.Webhook, "webhook URL"); !s) return s;
  if (Status s = CheckChannelURL(notify.Ntfy, "ntfy topic URL"); !s) return s;
  if (Status s = CheckChannelURL(notify.Discord, "Discord webhook URL"); !s) return s;
  if (Status s = CheckNotifyURL(notify.TelegramAPI, "Telegram API URL"); !s) return s;
  if (notify.Telegram.Enabled && (notify.Telegram.Token.empty() || notify.Telegram.ChatID.empty())) {
    return Fail("Telegram: a bot token and a chat id are required");
  }
  if (notify.HashrateDropPct < 0 || notify.HashrateDropPct > 99) {
    return Fail("hash-rate drop percentage must be between 0 (off) and 99");
  }
  return {};
}

}  // namespace

Status Validate(Settings& settings) {
  if (settings.MiningMode.empty()) settings.MiningMode = "solo";
  if (!IsPort(settings.Stratum.Port)) {
    return Fail(fmt::format("invalid stratum port: {}", settings.Stratum.Port));
  }
  const Status mode =
      settings.MiningMode == "proxy" ? ValidateProxy(settings.Proxy) : ValidateSolo(settings);
  if (!mode) return mode;
  if (Status vardiff = ValidateVardiff(settings.Vardiff); !vardiff) return vardiff;
  if (settings.Stratum.MaxLineSizeKB <= 0) {
    return Fail("stratum max_line_size_kb must be positive");
  }
  return ValidateNotify(settings.Notify);
}

}  // namespace orefold::config
