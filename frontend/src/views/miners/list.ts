// The shared miners list: its order and the changes events make between refreshes.
import type { MinerInfo, ShareAcceptedEvent, ShareRejectedEvent } from "../../api";

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Oldest connection first (RFC 3339 text compared as text), then by ID.
export function sortMiners(miners: readonly MinerInfo[]): MinerInfo[] {
  return [...miners].sort(
    (a, b) => compareText(a.connectedAt ?? "", b.connectedAt ?? "") || compareText(a.id, b.id),
  );
}

export function withConnected(miners: readonly MinerInfo[], miner: MinerInfo): MinerInfo[] {
  const at = miners.findIndex((m) => m.id === miner.id);
  if (at < 0) return [...miners, miner];
  return miners.map((m, i) => (i === at ? miner : m));
}

export function withoutMiner(miners: readonly MinerInfo[], id: string): MinerInfo[] {
  return miners.filter((m) => m.id !== id);
}

export function withAcceptedShare(miners: readonly MinerInfo[], share: ShareAcceptedEvent): MinerInfo[] {
  return miners.map((m) =>
    m.id === share.minerId
      ? { ...m, sharesAccepted: m.sharesAccepted + 1, bestDifficulty: Math.max(m.bestDifficulty, share.difficulty) }
      : m,
  );
}

export function withRejectedShare(miners: readonly MinerInfo[], share: ShareRejectedEvent): MinerInfo[] {
  return miners.map((m) => (m.id === share.minerId ? { ...m, sharesRejected: m.sharesRejected + 1 } : m));
}
