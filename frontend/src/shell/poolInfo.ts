import type { DashboardStats } from "../api";

// The coin's symbol, else its id in upper case, else `fallback`.
export function coinLabel(stats: Pick<DashboardStats, "coinSymbol" | "coinId">, fallback: string): string {
  return stats.coinSymbol || stats.coinId.toUpperCase() || fallback;
}
