// The Dashboard's first-run checklist: shown while the chosen mode lacks what it
// needs to mine (proxy: a worker name; solo: the node's host and password and
// a payout address). Each step names the Mining page field that completes it.
import type { Config } from "../api";

export interface SetupStep {
  label: string;
  detail: string;
  done: boolean;
  field: string; // the aria-label of the Mining page's field, "" for none
}

type SetupConfig = Pick<Config, "miningMode" | "node" | "mining" | "proxy">;

function isProxy(config: SetupConfig): boolean {
  return config.miningMode === "proxy";
}

// The fields the mode still lacks, by their labels on the Mining page.
export function missingFields(config: SetupConfig): string[] {
  const missing: Array<[boolean, string]> = isProxy(config)
    ? [
        [!config.proxy?.url?.trim(), "Pool URL"],
        [!config.proxy?.workerName?.trim() && !config.proxy?.passThrough, "Worker Name"],
      ]
    : [
        [!config.node?.host?.trim(), "RPC Host"],
        [!config.node?.password, "RPC Password"],
        [!config.mining?.payoutAddress?.trim(), "Payout Address"],
      ];
  return missing.filter(([absent]) => absent).map(([, field]) => field);
}

export function needsSetup(config: SetupConfig): boolean {
  return missingFields(config).length > 0;
}

export function setupSteps(config: SetupConfig, running: boolean, miners: number, stratumURL: string): SetupStep[] {
  const missing = missingFields(config);
  const proxy = isProxy(config);
  return [
    {
      label: "Choose a mode",
      detail: proxy ? "Proxy to a pool" : "Solo to your own node",
      done: true,
      field: "Mining Mode",
    },
    {
      label: proxy ? "Enter the pool and your worker name" : "Enter your node and your payout address",
      detail: missing.length > 0 ? `Missing: ${missing.join(", ")}` : "Done",
      done: missing.length === 0,
      field: missing[0] ?? "",
    },
    {
      label: "Start the server",
      detail: running ? "Running" : "Press Start above once the settings are saved",
      done: running,
      field: "",
    },
    {
      label: "Point your miners at this machine",
      detail: stratumURL || "the Stratum URL shows once this machine has a network address",
      done: miners > 0,
      field: "",
    },
  ];
}
