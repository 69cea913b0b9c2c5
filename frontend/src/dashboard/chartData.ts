// Whether a hash-rate history is worth a chart: a time axis needs two
// moments, and a history of nothing but zeros shows nothing. Otherwise the
// chart would stretch one moment over milliseconds of ticks.
import type { HashratePoint } from "../api";

export function hasChartData(points: readonly HashratePoint[]): boolean {
  if (!points.some((p) => p.h > 0 || p.s > 0)) return false;
  return new Set(points.map((p) => p.t)).size >= 2;
}
