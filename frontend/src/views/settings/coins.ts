// Per-coin facts the Mining view needs: the node's configuration file, the
// default ZMQ port and the payout address placeholder.

export interface NodeFiles {
  file: string;
  path: string;
  zmqPort: number;
}

export type Platform = "windows" | "unix";

// The node's data folder: under %APPDATA% on Windows, a dot-folder in the
// home directory elsewhere (where the program's node detection looks too).
interface NodeFolder {
  file: string;
  windows: string;
  unix: string;
  zmqPort: number;
}

const nodeFolders: Record<string, NodeFolder> = {
  btc: { file: "bitcoin.conf", windows: "Bitcoin", unix: ".bitcoin", zmqPort: 28332 },
  bch: { file: "bitcoin.conf", windows: "Bitcoin Cash", unix: ".bitcoin", zmqPort: 28332 },
  dgb: { file: "digibyte.conf", windows: "DigiByte", unix: ".digibyte", zmqPort: 28336 },
  bc2: { file: "bitcoin.conf", windows: "Bitcoin", unix: ".bitcoin", zmqPort: 28332 },
  xec: { file: "bitcoin.conf", windows: "Bitcoin ABC", unix: ".bitcoin", zmqPort: 28332 },
};

// The page is served to a browser on the program's own computer, so the
// browser's platform is the node's.
export function browserPlatform(agent: string = navigator.userAgent): Platform {
  return /windows/i.test(agent) ? "windows" : "unix";
}

export function nodeFilesFor(coin: string, platform: Platform = browserPlatform()): NodeFiles {
  const folder = nodeFolders[coin] ?? nodeFolders.btc;
  const path =
    platform === "windows" ? `%APPDATA%\\${folder.windows}\\${folder.file}` : `~/${folder.unix}/${folder.file}`;
  return { file: folder.file, path, zmqPort: folder.zmqPort };
}

const addressPlaceholders: Record<string, string> = {
  bch: "bitcoincash:q...",
  dgb: "D...",
  xec: "ecash:q...",
};

export function addressPlaceholder(coin: string): string {
  return addressPlaceholders[coin] ?? "bc1q...";
}
