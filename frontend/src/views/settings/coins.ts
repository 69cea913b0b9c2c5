// Per-coin facts the Mining view needs: the node's configuration file, the
// default ZMQ port, the payout address placeholder, and the preset pools.

export interface NodeFiles {
  file: string;
  path: string;
  zmqPort: number;
}

const nodeFiles: Record<string, NodeFiles> = {
  btc: { file: "bitcoin.conf", path: "%APPDATA%\\Bitcoin\\bitcoin.conf", zmqPort: 28332 },
  bch: { file: "bitcoin.conf", path: "%APPDATA%\\Bitcoin Cash\\bitcoin.conf", zmqPort: 28332 },
  dgb: { file: "digibyte.conf", path: "%APPDATA%\\DigiByte\\digibyte.conf", zmqPort: 28336 },
  bc2: { file: "bitcoin.conf", path: "%APPDATA%\\Bitcoin\\bitcoin.conf", zmqPort: 28332 },
  xec: { file: "bitcoin.conf", path: "%APPDATA%\\Bitcoin ABC\\bitcoin.conf", zmqPort: 28332 },
};

export function nodeFilesFor(coin: string): NodeFiles {
  return nodeFiles[coin] ?? nodeFiles.btc;
}

const addressPlaceholders: Record<string, string> = {
  bch: "bitcoincash:q...",
  dgb: "D...",
  xec: "ecash:q...",
};

export function addressPlaceholder(coin: string): string {
  return addressPlaceholders[coin] ?? "bc1q...";
}

export interface PresetPool {
  coin: string;
  label: string;
  port: number;
  colour: string;
}

export const presetHost = "pool.orefold-presets.example";
// No logo host is set, so each row shows its coloured badge.
export const presetLogoBase = "";

export const presetPools: readonly PresetPool[] = [
  { coin: "BTC", label: "BTC Low Diff", port: 4334, colour: "#f7931a" },
  { coin: "BTC", label: "BTC", port: 4333, colour: "#f7931a" },
  { coin: "BCH", label: "BCH", port: 5333, colour: "#65c062" },
  { coin: "BTCS", label: "BTCS", port: 7333, colour: "#a8b3bd" },
  { coin: "DGB", label: "DGB", port: 6333, colour: "#0066cc" },
  { coin: "BSV", label: "BSV", port: 5433, colour: "#eab300" },
];

export function presetUrl(pool: PresetPool): string {
  return `stratum+tcp://${presetHost}:${pool.port}`;
}
