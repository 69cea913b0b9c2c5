// The page's contract with the program, generated at build time from the
// program's operations and records by orefold-contract. Do not edit.

export interface AddressCheck {
  address: string;
  valid: boolean;
  type?: string;
  coin?: string;
}

export interface ChannelTest {
  channel: string;
  ok: boolean;
  answer: string;
}

export interface CoinInfo {
  id: string;
  name: string;
  symbol: string;
  defaultRPCPort: number;
  defaultRPCUser: string;
  segwit: boolean;
}

export interface Compaction {
  before: number;
  after: number;
  reclaimed: number;
}

export interface Config {
  node: {
    host: string;
    port: number;
    username: string;
    password: string;
    useSSL: boolean;
    zmqBlock?: string;
    fallbackPollSec?: number;
  };
  stratum: {
    port: number;
    maxConn: number;
    maxConnPerIP: number;
    authTimeoutSec: number;
    autoStart: boolean;
    banDurationMinutes: number;
    invalidShareThreshold: number;
    invalidShareWindow: number;
    maxMsgPerSec: number;
    maxMsgBurst: number;
    maxLineSizeKB: number;
    nTimeMaxDriftSec: number;
  };
  mining: {
    coin: string;
    payoutAddress: string;
    coinbaseTag: string;
  };
  vardiff: {
    minDiff: number;
    startDiff: number;
    maxDiff: number;
    targetTimeSec: number;
    retargetTimeSec: number;
    variancePct: number;
  };
  app: {
    theme: string;
    logLevel: string;
    electricityCost: number;
    currencySymbol: string;
    currencyCode: string;
    dbMaxSizeMB: number;
    lanPage: boolean;
    metricsEnabled: boolean;
    metricsAddress: string;
    metricsPort: number;
    metricsToken: string;
    blockExplorerURL: string;
    offlineMinerHours: number;
  };
  proxy: {
    url: string;
    workerName: string;
    password: string;
    passThrough?: boolean;
    split?: {
      enabled: boolean;
      poolB: {
        url: string;
        workerName: string;
        password: string;
      };
      splitPercentA: number;
    };
  };
  notify: {
    desktop: {
      enabled: boolean;
      kinds: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    page: {
      enabled: boolean;
      kinds: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    webhook: {
      enabled: boolean;
      kinds: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    ntfy: {
      enabled: boolean;
      kinds: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    discord: {
      enabled: boolean;
      kinds: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    telegram: {
      enabled: boolean;
      kinds: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    telegramAPI: string;
    hashrateDropPct: number;
  };
  miningMode: string;
}

export interface ConfigChange {
  node?: {
    host?: string;
    port?: number;
    username?: string;
    password?: string;
    useSSL?: boolean;
    zmqBlock?: string;
    fallbackPollSec?: number;
  };
  stratum?: {
    port?: number;
    maxConn?: number;
    maxConnPerIP?: number;
    authTimeoutSec?: number;
    autoStart?: boolean;
    banDurationMinutes?: number;
    invalidShareThreshold?: number;
    invalidShareWindow?: number;
    maxMsgPerSec?: number;
    maxMsgBurst?: number;
    maxLineSizeKB?: number;
    nTimeMaxDriftSec?: number;
  };
  mining?: {
    coin?: string;
    payoutAddress?: string;
    coinbaseTag?: string;
  };
  vardiff?: {
    minDiff?: number;
    startDiff?: number;
    maxDiff?: number;
    targetTimeSec?: number;
    retargetTimeSec?: number;
    variancePct?: number;
  };
  app?: {
    theme?: string;
    logLevel?: string;
    electricityCost?: number;
    currencySymbol?: string;
    currencyCode?: string;
    dbMaxSizeMB?: number;
    lanPage?: boolean;
    metricsEnabled?: boolean;
    metricsAddress?: string;
    metricsPort?: number;
    metricsToken?: string;
    blockExplorerURL?: string;
    offlineMinerHours?: number;
  };
  proxy?: {
    url?: string;
    workerName?: string;
    password?: string;
    passThrough?: boolean;
    split?: {
      enabled?: boolean;
      poolB?: {
        url?: string;
        workerName?: string;
        password?: string;
      };
      splitPercentA?: number;
    };
  };
  notify?: {
    desktop?: {
      enabled?: boolean;
      kinds?: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    page?: {
      enabled?: boolean;
      kinds?: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    webhook?: {
      enabled?: boolean;
      kinds?: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    ntfy?: {
      enabled?: boolean;
      kinds?: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    discord?: {
      enabled?: boolean;
      kinds?: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    telegram?: {
      enabled?: boolean;
      kinds?: string[];
      url?: string;
      token?: string;
      chatId?: string;
    };
    telegramAPI?: string;
    hashrateDropPct?: number;
  };
  miningMode?: string;
}

export interface DashboardStats {
  totalHashrate: number;
  activeMiners: number;
  sharesAccepted: number;
  sharesRejected: number;
  poolShares: number;
  bestDifficulty: number;
  blocksFound: number;
  networkDifficulty: number;
  networkHashrate: number;
  estTimeToBlock: number;
  blockChance: number;
  stratumRunning: boolean;
  blockHeight: number;
  stratumUptimeSec: number;
  sharesPerSecond: number;
  coinId: string;
  coinSymbol: string;
  miningMode: string;
  upstreamDiff: number;
  proxySharesFwd: number;
  proxySharesAccepted: number;
  proxySharesRejected: number;
  poolPingMs: number;
  split?: boolean;
  activePool?: string;
  splitPercentA?: number;
  poolADiff?: number;
  poolBDiff?: number;
  networkDiffA?: number;
  networkDiffB?: number;
  poolAHealthy?: boolean;
  poolBHealthy?: boolean;
  sharesFwdA?: number;
  sharesFwdB?: number;
}

export interface DatabaseInfo {
  path: string;
  size: number;
  shareRows?: number;
  maxSizeMB?: number;
}

export interface DeviceConnection {
  error: string;
  ip: string;
  poolAfter: string;
  poolBefore: string;
}

export interface DevicePoint {
  t: number;
  temp: number;
  power: number;
  h: number;
}

export interface DiscoveredMiner {
  currentPool: string;
  firmware: string;
  hashrate: number;
  hostname: string;
  ip: string;
  model: string;
  temperature: number;
}

export interface FleetOverview {
  totalHashrate: number;
  blockChance: number;
  totalWatts: number;
  powerResponded: number;
  powerQueried: number;
  dailyCost: number;
  electricityCost: number;
  efficiency: number;
  currencySymbol: string;
  currencyCode: string;
}

export interface FoundBlock {
  height: number;
  hash: string;
  reward: number;
  time: number;
  worker: string;
  accepted: boolean;
  rejectReason: string;
  explorerURL: string;
}

export interface HashratePoint {
  h: number;
  s: number;
  t: number;
}

export interface LANPage {
  enabled: boolean;
  listening: boolean;
  address: string;
  url: string;
  qrSize: number;
  qrPath: string;
  error: string;
}

export interface LastShare {
  header: string;
  nonce: string;
  hash: string;
  difficulty: number;
  time: number;
  worker: string;
}

export interface LogEntry {
  timestamp: string;
  level: string;
  component: string;
  message: string;
}

export interface MinerInfo {
  bestDifficulty: number;
  coin: string;
  connectedAt: string;
  currentDiff: number;
  hashrate: number;
  id: string;
  ipAddress: string;
  lastShareTime: string;
  sharesAccepted: number;
  sharesRejected: number;
  userAgent: string;
  workerName: string;
  asicModel?: string;
  firmware?: string;
  lastSeen?: string;
  offline?: boolean;
  pingMs?: number;
  power?: number;
  telemetry?: boolean;
  temp?: number;
  voltage?: number;
  vrTemp?: number;
}

export interface NodeDetection {
  found: boolean;
  host: string;
  port: number;
  username: string;
  password: string;
  authMethod: string;
  nodeVersion: string;
  chain: string;
  blockHeight: number;
  syncPercent: number;
  tried: string[];
}

export interface NodeStatus {
  connected: boolean;
  blockHeight?: number;
  networkDifficulty?: number;
  networkHashrate?: number;
  chain?: string;
  blocks?: number;
  headers?: number;
  syncPercent?: number;
  syncing?: boolean;
  nodeVersion?: string;
  connections?: number;
}

export interface NodeTest {
  connected: boolean;
  chain: string;
  blocks: number;
  headers: number;
  difficulty: number;
  syncPercent: number;
  pruned: boolean;
}

export interface Notification {
  id: number;
  time: number;
  kind: string;
  severity: string;
  title: string;
  figures: Record<string, string | number>;
  read: boolean;
  delivery: Record<string, string>;
  view: string;
}

export interface PoolTest {
  connected: boolean;
  error?: string;
  extranonce1?: string;
  extranonce2Size?: number;
  localEN2Size?: number;
  upstreamDiff?: number;
  lastNBits?: string;
  networkDiff?: number;
}

export interface ProxyDiagnostics {
  enabled: boolean;
  sharesIn?: number;
  sharesFwd?: number;
  sharesAccepted?: number;
  sharesRejected?: number;
  sharesBelow?: number;
  sharesDupe?: number;
  upstreamDiff?: number;
  minerDiffs?: Record<string, number>;
  split?: boolean;
  activePool?: string;
  splitPercentA?: number;
  sharesFwdA?: number;
  sharesFwdB?: number;
  switchCount?: number;
  lastSwitchAt?: number;
  poolAHealthy?: boolean;
  poolBHealthy?: boolean;
}

export interface ReconnectResult {
  error?: string;
  attempted?: number;
  success?: number;
  message?: string;
}

export interface ShareBar {
  time: number;
  difficulty: number;
}

export interface UpdateInfo {
  available: boolean;
  current: string;
  latest: string;
  notes: string;
  releaseUrl: string;
  assetUrl: string;
  assetName: string;
  selfApplies: boolean;
  error?: string;
}

export interface UpstreamStatus {
  connected: boolean;
  mode: string;
  authorized?: boolean;
  extranonce1?: string;
  upstreamDiff?: number;
  passThrough?: boolean;
  minerCount?: number;
  split?: boolean;
  activePool?: string;
  splitPercentA?: number;
  poolA?: {
    connected: boolean;
    authorized: boolean;
    upstreamDiff: number;
    healthy: boolean;
  };
  poolB?: {
    connected: boolean;
    authorized: boolean;
    upstreamDiff: number;
    healthy: boolean;
  };
}

// Operation name: [argument types, result type].
export interface Operations {
  ApplyUpdate: [[], null];
  CheckForUpdate: [[], UpdateInfo];
  ClearRejectedShares: [[], number];
  ClearStatistics: [[], number];
  CompactDatabase: [[], Compaction];
  ConfigureMiner: [[string], null];
  ConnectAllDevices: [[], DeviceConnection[]];
  ConnectDevice: [[string], DeviceConnection];
  ConnectNode: [[], NodeStatus];
  DetectNode: [[string], NodeDetection];
  ForgetMiner: [[string], boolean];
  GetCoinList: [[], CoinInfo[]];
  GetConfig: [[], Config];
  GetDashboardStats: [[], DashboardStats];
  GetDatabaseInfo: [[], DatabaseInfo];
  GetDeviceHistory: [[string], DevicePoint[]];
  GetFleetOverview: [[], FleetOverview];
  GetFoundBlocks: [[], FoundBlock[]];
  GetHashrateHistory: [[string], HashratePoint[]];
  GetLANPage: [[], LANPage];
  GetLastShare: [[], LastShare | null];
  GetMinerHashrateHistory: [[string], HashratePoint[] | null];
  GetMiners: [[], MinerInfo[]];
  GetMiningMode: [[], string];
  GetNodeStatus: [[], NodeStatus];
  GetNotifications: [[number], Notification[]];
  GetOfflineMiners: [[], MinerInfo[]];
  GetProxyDiagnostics: [[], ProxyDiagnostics];
  GetRecentLogs: [[number], LogEntry[] | null];
  GetShareBars: [[], ShareBar[]];
  GetStartAtLogin: [[], boolean];
  GetStratumURL: [[], string];
  GetUpstreamStatus: [[], UpstreamStatus];
  GetVersion: [[], string];
  IsStratumRunning: [[], boolean];
  MarkNotificationsRead: [[], null];
  ReconnectMiners: [[], ReconnectResult];
  RenewLANKey: [[], LANPage];
  ScanForMiners: [[string], DiscoveredMiner[]];
  SetLANPage: [[boolean], LANPage];
  SetLogLevel: [[string], null];
  SetStartAtLogin: [[boolean], boolean];
  ShowWindow: [[], null];
  Shutdown: [[], null];
  StartStratum: [[], null];
  StopStratum: [[], null];
  SwitchActivePool: [[string], null];
  TestNodeConnection: [[string, number, string, string, boolean], NodeTest];
  TestNotifyChannel: [[string], ChannelTest];
  TestUpstreamConnection: [[string, string, string], PoolTest];
  UpdateConfig: [[ConfigChange], null];
  ValidateAddress: [[string, string], AddressCheck];
  WindowClose: [[], null];
  WindowIsMaximised: [[], boolean];
  WindowMinimise: [[], null];
  WindowStartDrag: [[], null];
  WindowToggleMaximise: [[], null];
}
