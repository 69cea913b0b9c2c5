// Geometry of the share-bar strip: 300 × 70 units, 2-unit padding, one bar per
// share (oldest at the left), heights on a log scale of the difficulty.
import type { ShareBar } from "../api";

export const stripWidth = 300;
export const stripHeight = 70;
const pad = 2;
export const maxShareBars = 48;

export interface BarShape {
  x: number;
  y: number;
  width: number;
  height: number;
  opacity: number;
  share: ShareBar;
}

export function layoutBars(shares: readonly ShareBar[]): BarShape[] {
  const n = shares.length;
  if (n === 0) return [];
  const logs = shares.map((share) => Math.log10(Math.max(share.difficulty, 1)));
  const min = Math.min(...logs);
  const span = Math.max(...logs) - min || 1;
  const slot = (stripWidth - 2 * pad) / n;
  const gap = Math.min(slot * 0.18, 2);
  const width = Math.max(0.6, slot - gap);
  return shares.map((share, i) => {
    const q = (logs[i] - min) / span;
    const height = Math.max(1.5, (0.1 + 0.9 * q) * (stripHeight - 2 * pad));
    return {
      x: pad + i * slot,
      y: stripHeight - pad - height,
      width,
      height,
      opacity: i === n - 1 ? 1 : 0.45 + 0.45 * q,
      share,
    };
  });
}

// Appends a share, keeping the newest `maxShareBars`.
export function appendBar(shares: readonly ShareBar[], share: ShareBar): ShareBar[] {
  return [...shares, share].slice(-maxShareBars);
}
