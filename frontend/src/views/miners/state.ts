// A miner's state from its last share, its hash rate and its difficulty.
import type { MinerInfo } from "../../api";

export type MinerState = "Active" | "Stale" | "Dead" | "Idle" | "Offline";

const zeroTime = "0001-01-01T00:00:00Z";

// Seconds without a share after which a miner stops counting as active.
export function activeThreshold(hashrate: number, currentDiff: number): number {
  if (hashrate > 0 && currentDiff > 0) {
    const expected = (currentDiff * 4294967296) / hashrate;
    return Math.max(120, 3 * expected);
  }
  return 180;
}

export function minerState(
  miner: Pick<MinerInfo, "lastShareTime" | "hashrate" | "currentDiff" | "offline">,
  now = Date.now(),
): MinerState {
  if (miner.offline) return "Offline";
  if (!miner.lastShareTime || miner.lastShareTime === zeroTime) return "Idle";
  const last = Date.parse(miner.lastShareTime);
  if (Number.isNaN(last)) return "Idle";
  const age = (now - last) / 1000;
  const threshold = activeThreshold(miner.hashrate, miner.currentDiff);
  if (age < threshold) return "Active";
  if (age < 3 * threshold) return "Stale";
  return "Dead";
}

export const stateColour: Record<MinerState, string> = {
  Active: "var(--success)",
  Stale: "var(--warning)",
  Dead: "var(--error)",
  Idle: "var(--text-secondary)",
  Offline: "var(--error)",
};
