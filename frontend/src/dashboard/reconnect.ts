import type { ReconnectResult } from "../api";

export function reconnectMessage(result: ReconnectResult): string {
  if (result.error) return result.error;
  if (!result.attempted) return "All recent miners already connected";
  return `Nudged ${result.success}/${result.attempted} miners`;
}
