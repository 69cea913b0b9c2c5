// Records of the fleet operations as the page reads them.

export interface FleetOverview {
  totalHashrate: number;
  blockChance: number;
  totalWatts: number;
  powerResponded: number;
  powerQueried: number;
  dailyCost: number;
  electricityCost: number;
}

export interface DiscoveredMiner {
  ip: string;
  hostname: string;
  model: string;
  hashrate: number; // GH/s
  temperature: number;
  currentPool: string;
  firmware: string;
}

export interface HistoryPoint {
  t: number;
  h: number;
}

// What the page knows about pointing one discovered device at this server.
export interface ConnectState {
  busy?: boolean;
  done?: boolean;
  error?: string;
}
