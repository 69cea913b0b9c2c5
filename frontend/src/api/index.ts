// The typed table of the program's operations and events. Views call these
// instead of naming operations or events as bare strings.
import { BridgeError, call, on } from "../lib/bridge";
import { accessRefused } from "./access";
import type {
  BlockFoundEvent,
  CoinInfo,
  Config,
  DashboardStats,
  HashratePoint,
  LastShare,
  LogEntry,
  MinerDisconnectedEvent,
  MinerInfo,
  ReconnectResult,
  ShareAcceptedEvent,
  ShareBar,
  ShareRejectedEvent,
  UpdateAvailableEvent,
} from "./types";

export type * from "./types";
export { BridgeError, hasToken } from "../lib/bridge";
export { accessRefused } from "./access";

// Operation name → [argument types, result type].
export interface Operations {
  StartStratum: [[], unknown];
  StopStratum: [[], unknown];
  IsStratumRunning: [[], boolean];
  SwitchActivePool: [[string], unknown];
  Shutdown: [[], unknown];
  ShowWindow: [[], unknown];
  GetVersion: [[], string];
  GetShareBars: [[], ShareBar[]];
  GetLastShare: [[], LastShare | null];
  DetectNode: [[string], unknown];
  TestNodeConnection: [[string, number, string, string, boolean], unknown];
  GetNodeStatus: [[], unknown];
  ConnectNode: [unknown[], unknown];
  GetConfig: [[], Config];
  UpdateConfig: [[Config], unknown];
  ValidateAddress: [[string, string], unknown];
  GetCoinList: [[], CoinInfo[]];
  TestUpstreamConnection: [[string, string, string], unknown];
  GetUpstreamStatus: [[], unknown];
  GetProxyDiagnostics: [[], unknown];
  GetDashboardStats: [[], DashboardStats];
  GetHashrateHistory: [[string], HashratePoint[]];
  GetMinerHashrateHistory: [[string], HashratePoint[] | null];
  GetMiners: [[], MinerInfo[]];
  GetFleetOverview: [[], unknown];
  ClearRejectedShares: [[], unknown];
  ScanForMiners: [[], unknown];
  ConfigureMiner: [[string], unknown];
  ReconnectMiners: [[], ReconnectResult];
  GetStratumURL: [[], string];
  GetMiningMode: [[], string];
  GetRecentLogs: [[number], LogEntry[]];
  SetLogLevel: [[string], unknown];
  GetDatabaseInfo: [[], unknown];
  CompactDatabase: [[], unknown];
  ClearStatistics: [[], unknown];
  // Window buttons of the desktop shell (only offered inside its window).
  WindowMinimise: [[], unknown];
  WindowToggleMaximise: [[], unknown];
  WindowIsMaximised: [[], boolean];
  WindowClose: [[], unknown];
  WindowStartDrag: [[], unknown];
}

// Event name → payload type.
export interface Events {
  "stats:updated": DashboardStats;
  "stratum:share-accepted": ShareAcceptedEvent;
  "stratum:share-rejected": ShareRejectedEvent;
  "stratum:miner-connected": MinerInfo;
  "stratum:miner-disconnected": MinerDisconnectedEvent;
  "stratum:block-found": BlockFoundEvent;
  "log:entry": LogEntry;
  "update:available": UpdateAvailableEvent;
}

export async function invoke<K extends keyof Operations>(
  op: K,
  ...args: Operations[K][0]
): Promise<Operations[K][1]> {
  try {
    return await call<Operations[K][1]>(op, ...args);
  } catch (fault) {
    if (fault instanceof BridgeError && fault.status === 401) accessRefused.set(true);
    throw fault;
  }
}

// Listens to an event; returns the function that stops listening.
export function listen<K extends keyof Events>(event: K, handler: (payload: Events[K]) => void): () => void {
  return on<Events[K]>(event, (payload) => handler(payload));
}
