// The split-mode pool figures carried by "stats:updated".
import type { DashboardStats } from "../../api";

export interface SplitInfo {
  activePool: string;
  splitPercentA: number;
  poolADiff: number;
  poolBDiff: number;
  networkDiffA: number;
  networkDiffB: number;
  poolAHealthy: boolean;
  poolBHealthy: boolean;
  sharesFwdA: number;
  sharesFwdB: number;
}

export function splitInfo(stats: Partial<DashboardStats>): SplitInfo | null {
  if (!stats.split) return null;
  return {
    activePool: stats.activePool ?? "",
    splitPercentA: stats.splitPercentA ?? 0,
    poolADiff: stats.poolADiff ?? 0,
    poolBDiff: stats.poolBDiff ?? 0,
    networkDiffA: stats.networkDiffA ?? 0,
    networkDiffB: stats.networkDiffB ?? 0,
    poolAHealthy: stats.poolAHealthy ?? false,
    poolBHealthy: stats.poolBHealthy ?? false,
    sharesFwdA: stats.sharesFwdA ?? 0,
    sharesFwdB: stats.sharesFwdB ?? 0,
  };
}

export interface PoolCard {
  letter: "A" | "B";
  percent: number;
  active: boolean;
  healthy: boolean;
  difficulty: number;
  networkDifficulty: number;
  forwarded: number;
}

export function poolCards(info: SplitInfo): PoolCard[] {
  return [
    { letter: "A", percent: info.splitPercentA, healthy: info.poolAHealthy, difficulty: info.poolADiff, networkDifficulty: info.networkDiffA, forwarded: info.sharesFwdA, active: info.activePool === "A" },
    { letter: "B", percent: 100 - info.splitPercentA, healthy: info.poolBHealthy, difficulty: info.poolBDiff, networkDifficulty: info.networkDiffB, forwarded: info.sharesFwdB, active: info.activePool === "B" },
  ];
}
