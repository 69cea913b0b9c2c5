// The typed table of the program's operations and events. Views call these
// instead of naming operations or events as bare strings.
import { BridgeError, call, download as bridgeDownload, on } from "../lib/bridge";
import { accessRefused } from "./access";
import type { DashboardStats, LogEntry, MinerInfo, Operations, UpdateInfo } from "./contract";
import type {
  BlockFoundEvent,
  MinerDisconnectedEvent,
  ScanProgress,
  NotifyDeliveryEvent,
  NotifyEvent,
  ShareAcceptedEvent,
  ShareRejectedEvent,
} from "./types";

export type * from "./contract";
export type * from "./types";
export { BridgeError, hasToken } from "../lib/bridge";
export { accessRefused } from "./access";

// Event name → payload type.
export interface Events {
  "stats:updated": DashboardStats;
  "stratum:share-accepted": ShareAcceptedEvent;
  "stratum:share-rejected": ShareRejectedEvent;
  "stratum:miner-connected": MinerInfo;
  "stratum:miner-disconnected": MinerDisconnectedEvent;
  "stratum:block-found": BlockFoundEvent;
  "log:entry": LogEntry;
  "update:available": UpdateInfo;
  "scan:progress": ScanProgress;
  "notify:event": NotifyEvent;
  "notify:delivery": NotifyDeliveryEvent;
  "shell:show-view": { view: string };
}

// A refused token, wherever the program answers it, shows the "not authorised" page.
async function noticingRefusal<T>(request: Promise<T>): Promise<T> {
  try {
    return await request;
  } catch (fault) {
    if (fault instanceof BridgeError && fault.status === 401) accessRefused.set(true);
    throw fault;
  }
}

export function invoke<K extends keyof Operations>(op: K, ...args: Operations[K][0]): Promise<Operations[K][1]> {
  return noticingRefusal(call<Operations[K][1]>(op, ...args));
}

// Saves a CSV export (GET /api/export/…) as a file.
export function download(path: string, query: Record<string, string>, filename: string): Promise<void> {
  return noticingRefusal(bridgeDownload(path, query, filename));
}

// Listens to an event; returns the function that stops listening.
export function listen<K extends keyof Events>(event: K, handler: (payload: Events[K]) => void): () => void {
  return on<Events[K]>(event, (payload) => handler(payload));
}
