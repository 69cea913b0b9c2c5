// The configuration's values: seven sections and the mining-mode word, with
// their defaults. Plain copyable data; Config (config.h) adds the file and the lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orefold::config {

// The full node's JSON-RPC endpoint and block notifications.
struct NodeConfig {
  std::string Host = "127.0.0.1";
  int Port = 8332;  // RPC port, 1..65535
  std::string Username = "bitcoin";
  std::string Password;  // secret: never logged
  bool UseSSL = false;
  std::string ZMQBlock;     // endpoint publishing hashblock; empty: polling only
  int FallbackPollSec = 0;  // poll interval while ZeroMQ is set; <= 0 means 30 s
};

// The Stratum server.
struct StratumConfig {
  int Port = 10333;
  int MaxConn = 100;                   // sessions at once; <= 0: no limit
  int MaxConnPerIP = 50;               // connections from one address; <= 0: no limit
  int AuthTimeoutSec = 30;             // time to authorise; < 1 means 30
  bool AutoStart = false;              // start mining 1 s after program start
  int BanDurationMinutes = 10;         // <= 0 disables bans
  double InvalidShareThreshold = 0.5;  // invalid fraction that bans; <= 0 disables
  int InvalidShareWindow = 10;         // recent shares the fraction is taken over
  double MaxMsgPerSec = 50.0;          // sustained messages per session; <= 0 disables
  int MaxMsgBurst = 150;               // burst per session; <= 0: derived
  int MaxLineSizeKB = 8;               // longest line in KiB; <= 0: no limit
  int NTimeMaxDriftSec = 7200;         // allowed ntime drift; <= 0 disables
};

// What solo blocks pay.
struct MiningConfig {
  std::string Coin = "btc";  // coin id; unknown ids mean "btc"
  std::string PayoutAddress;
  std::string CoinbaseTag = "/Orefold/";
};

// Variable difficulty.
struct VardiffConfig {
  double MinDiff = 0.001;
  double StartDiff = 1000;
  double MaxDiff = 0;  // 0: no upper bound
  int TargetTimeSec = 15;
  int RetargetTimeSec = 90;
  double VariancePct = 30;
};

// Program settings.
struct AppConfig {
  std::string Theme = "dark";
  std::string LogLevel = "info";
  double ElectricityCost = 0.1;  // price of one kWh
  std::string CurrencySymbol = "$";  // how the page writes a cost, 1 to 8 bytes
  std::string CurrencyCode = "USD";  // ISO 4217: three capital letters
  int DBMaxSizeMB = 250;         // database cap in MiB; <= 0 disables
  bool LANPage = false;          // the page on the LAN address too, behind the page key
  // The Prometheus endpoint (GET /metrics) on its own port; off by default.
  bool MetricsEnabled = false;
  std::string MetricsAddress = "127.0.0.1";  // IPv4 address to listen on
  int MetricsPort = 9333;                    // 1..65535
  std::string MetricsToken;  // secret: never logged; non-empty: scrapes need "Bearer <token>"
  std::string BlockExplorerURL;  // found blocks' link, "{hash}"/"{height}" filled in; empty: none
  int OfflineMinerHours = 24;    // a gone miner stays listed as offline this long; <= 0: not at all
};

struct PoolEndpoint {
  std::string URL;
  std::string WorkerName;
  std::string Password;  // secret: never logged
};

// Two-pool hashrate split; pool A is the proxy section itself.
struct SplitConfig {
  bool Enabled = false;
  PoolEndpoint PoolB;
  int SplitPercentA = 0;  // 1..99
};

// A pool address usable as a default; tests always point the proxy at a local peer.
inline constexpr const char* kDefaultPoolURL = "stratum+tcp://public-pool.io:21496";

// The upstream pool of the proxy modes.
struct ProxyConfig {
  std::string URL = kDefaultPoolURL;
  std::string WorkerName;
  std::string Password = "x";  // secret: never logged
  bool PassThrough = false;
  std::optional<SplitConfig> Split;
};

// One way of telling the user about events (notify/). `Kinds` empty: every kind.
struct NotifyChannel {
  bool Enabled = false;
  std::vector<std::string> Kinds{};
  std::string URL{};     // webhook, ntfy topic or Discord webhook address; secret: never logged
  std::string Token{};   // Telegram bot token; secret: never logged
  std::string ChatID{};  // Telegram chat
};

// Event notifications: the channels and the fleet hash-rate watch.
struct NotifyConfig {
  NotifyChannel Desktop{.Enabled = true};
  NotifyChannel Page{.Enabled = true};
  NotifyChannel Webhook;  // generic JSON POST
  NotifyChannel Ntfy;
  NotifyChannel Discord;
  NotifyChannel Telegram;
  std::string TelegramAPI = "https://api.telegram.org";  // tests point it at a local peer
  // 1..99: the fleet hash rate below this percentage of its hour's average for
  // ten minutes raises an event; 0: off.
  int HashrateDropPct = 0;
};

struct Settings {
  NodeConfig Node;
  StratumConfig Stratum;
  MiningConfig Mining;
  VardiffConfig Vardiff;
  AppConfig App;
  ProxyConfig Proxy;
  NotifyConfig Notify;
  std::string MiningMode = "proxy";  // "proxy" runs the proxy family, anything else solo
};

}  // namespace orefold::config
