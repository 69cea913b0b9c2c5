// The card's background hash-rate line: a 200 × 60 drawing, or null when
// there is nothing to draw.
export const sparkWidth = 200;
export const sparkHeight = 60;

export interface Sparkline {
  line: string; // polyline points
  area: string; // polygon points, closed down to the bottom edge
}

export function sparkline(values: readonly number[]): Sparkline | null {
  const n = values.length;
  if (n < 2) return null;
  const top = Math.max(...values);
  if (!(top > 0)) return null;
  const points = values.map((h, i) => {
    const x = (i * sparkWidth) / (n - 1);
    const y = sparkHeight - (h / top) * sparkHeight * 0.85 - sparkHeight * 0.05;
    return `${x.toFixed(1)},${y.toFixed(1)}`;
  });
  const line = points.join(" ");
  return { line, area: `0,${sparkHeight} ${line} ${sparkWidth},${sparkHeight}` };
}
