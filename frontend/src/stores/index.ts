// Stores shared between views; they outlive page switches, so a page that is
// left and re-entered finds the last values and then refreshes them.
import { writable } from "svelte/store";
import type { BlockFoundEvent, DashboardStats, DiscoveredMiner, LogEntry, MinerInfo } from "../api";

export { theme } from "../theme/themeStore";

export function emptyDashboardStats(): DashboardStats {
  return {
    totalHashrate: 0,
    activeMiners: 0,
    sharesAccepted: 0,
    sharesRejected: 0,
    poolShares: 0,
    bestDifficulty: 0,
    blocksFound: 0,
    networkDifficulty: 0,
    networkHashrate: 0,
    estTimeToBlock: 0,
    blockChance: 0,
    stratumRunning: false,
    blockHeight: 0,
    stratumUptimeSec: 0,
    sharesPerSecond: 0,
    coinId: "",
    coinSymbol: "",
    miningMode: "solo",
    upstreamDiff: 0,
    proxySharesFwd: 0,
    proxySharesAccepted: 0,
    proxySharesRejected: 0,
    poolPingMs: 0,
  };
}

export const dashboardStats = writable<DashboardStats>(emptyDashboardStats());
export const lastBlockFound = writable<BlockFoundEvent | null>(null);
export const minersList = writable<MinerInfo[]>([]);
// The connected miners as the globe last fetched them (every 5 s); the
// Dashboard ranks these while the Miners view has not filled its list.
export const connectedMiners = writable<MinerInfo[]>([]);
export const selectedMiner = writable<MinerInfo | null>(null);
export const discoveredDevices = writable<DiscoveredMiner[]>([]);
export const logEntries = writable<LogEntry[]>([]);

export type PageId = "dashboard" | "miners" | "mining" | "logs" | "history";
export const currentPage = writable<PageId>("dashboard");
// A field of the Mining page to bring into view and focus when it opens (its
// aria-label), set by links such as the Dashboard's first-run checklist.
export const settingsFocus = writable<string | null>(null);
