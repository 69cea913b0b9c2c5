// How the found-blocks list shows a block.
import type { FoundBlock } from "../../api";

// The reward in whole coins (8 decimal places, as every supported coin counts).
export function formatReward(reward: number, symbol: string): string {
  if (!(reward > 0)) return "—";
  const coins = (reward / 1e8).toFixed(8).replace(/\.?0+$/, "");
  return symbol ? `${coins} ${symbol}` : coins;
}

export function blockVerdict(block: FoundBlock): string {
  if (block.accepted) return "Accepted";
  return block.rejectReason ? `Rejected: ${block.rejectReason}` : "Rejected";
}

// The hash shortened to its ends for the table; the full hash is its title.
export function shortHash(hash: string): string {
  return hash.length > 20 ? `${hash.slice(0, 10)}…${hash.slice(-8)}` : hash;
}
