/*
 * Hides saved secrets from the settings sent to the page and restores them when the page sends the
 * mask back. MaskSecrets works on a copy on the way out, while KeepMaskedSecrets edits the
 * incoming candidate against the settings already saved. Both passes cover the same fields: the
 * node, pool A and split pool B passwords, the metrics token, three notification URLs and the
 * Telegram token. SavedPoolPassword looks a pool's saved password up by its URL.
 */
#include "appcore/secrets.h"

namespace orefold::appcore {

std::string MaskSecret(const std::string& secret) {
  // An empty secret stays empty, so the page can tell an unset field from a set one.
  return secret.empty() ? std::string() : std::string(kMaskedSecret);
}

std::string UnmaskSecret(const std::string& sent, const std::string& saved) {
  return sent == kMaskedSecret ? saved : sent;
}

config::Settings MaskSecrets(config::Settings settings) {
  settings.Node.Password = MaskSecret(settings.Node.Password);
  settings.Proxy.Password = MaskSecret(settings.Proxy.Password);
  settings.App.MetricsToken = MaskSecret(settings.App.MetricsToken);
  if (settings.Proxy.Split) {
    auto& pool_b = settings.Proxy.Split->PoolB;
    pool_b.Password = MaskSecret(pool_b.Password);
  }
  auto& notify = settings.Notify;
  for (auto* url : {&notify.Webhook.URL, &notify.Ntfy.URL, &notify.Discord.URL}) {
    *url = MaskSecret(*url);
  }
  notify.Telegram.Token = MaskSecret(notify.Telegram.Token);
  return settings;
}

void KeepMaskedSecrets(config::Settings& candidate, const config::Settings& saved) {
  candidate.Node.Password = UnmaskSecret(candidate.Node.Password, saved.Node.Password);
  candidate.Proxy.Password = UnmaskSecret(candidate.Proxy.Password, saved.Proxy.Password);
  candidate.App.MetricsToken = UnmaskSecret(candidate.App.MetricsToken, saved.App.MetricsToken);
  if (candidate.Proxy.Split) {
    // When the saved settings had no split, a masked pool B password becomes "", since there is no
    // saved password to keep.
    const std::string saved_b = saved.Proxy.Split ? saved.Proxy.Split->PoolB.Password : "";
    auto& pool_b = candidate.Proxy.Split->PoolB;
    pool_b.Password = UnmaskSecret(pool_b.Password, saved_b);
  }
  auto& notify = candidate.Notify;
  const auto& kept = saved.Notify;
  notify.Webhook.URL = UnmaskSecret(notify.Webhook.URL, kept.Webhook.URL);
  notify.Ntfy.URL = UnmaskSecret(notify.Ntfy.URL, kept.Ntfy.URL);
  notify.Discord.URL = UnmaskSecret(notify.Discord.URL, kept.Discord.URL);
  notify.Telegram.Token = UnmaskSecret(notify.Telegram.Token, kept.Telegram.Token);
}

std::string SavedPoolPassword(const config::ProxyConfig& proxy, std::string_view url) {
  // Pool A is checked first, so when both pools share a URL, pool A's password is returned.
  if (url == proxy.URL) return proxy.Password;
  if (proxy.Split && url == proxy.Split->PoolB.URL) return proxy.Split->PoolB.Password;
  return "";
}

}  // namespace orefold::appcore
