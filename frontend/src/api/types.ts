// Records the program sends to the page: operation results and event payloads.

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
  // Present only in split proxy mode (absent means 0, false or "").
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

export interface HashratePoint {
  t: number; // Unix seconds
  h: number; // H/s
  s: number; // shares per second
}

export interface ShareBar {
  time: number; // milliseconds since the Unix epoch
  difficulty: number;
}

export interface LastShare {
  header: string;
  nonce: string;
  hash: string;
  difficulty: number;
  time: number; // milliseconds since the Unix epoch
  worker: string;
}

export interface MinerInfo {
  id: string;
  workerName: string;
  userAgent: string;
  ipAddress: string;
  currentDiff: number;
  hashrate: number;
  sharesAccepted: number;
  sharesRejected: number;
  sharesStale: number;
  bestDifficulty: number;
  connectedAt: string; // RFC 3339
  lastShareTime: string; // RFC 3339
  [extra: string]: unknown;
}

export interface CoinInfo {
  id: string;
  name: string;
  symbol?: string;
  [extra: string]: unknown;
}

export interface ReconnectResult {
  error?: string;
  attempted: number;
  success: number;
}

export interface ShareAcceptedEvent {
  minerId: string;
  difficulty: number;
  nonce: string;
  header: string;
  hash: string;
  worker: string;
  time: number;
}

export interface ShareRejectedEvent {
  minerId: string;
  reason: string;
}

export interface BlockFoundEvent {
  hash: string;
  height: number;
}

export interface MinerDisconnectedEvent {
  id: string;
}

export interface UpdateAvailableEvent {
  latest?: string;
  [extra: string]: unknown;
}

export interface LogEntry {
  [field: string]: unknown;
}

// The full configuration document; views read the sections they need.
export type Config = Record<string, Record<string, unknown> | unknown>;
