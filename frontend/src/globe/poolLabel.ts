import type { Config } from "../api";

// The coinbase tag without leading and trailing "/", or "POOL".
export function poolLabel(config: Config | null | undefined): string {
  const mining = (config as { mining?: { coinbaseTag?: unknown } } | null)?.mining;
  const tag = typeof mining?.coinbaseTag === "string" ? mining.coinbaseTag : "";
  return tag.replace(/^\/+|\/+$/g, "") || "POOL";
}
