// The Mining view's form: its values read from the configuration record with
// the form defaults, and the keys each save button writes back.
import type { ConfigChange } from "../../api";

export interface SettingsForm {
  mode: "proxy" | "solo";
  coin: string;
  payoutAddress: string;
  coinbaseTag: string;
  nodeHost: string;
  nodePort: number;
  nodeUser: string;
  nodePassword: string;
  nodeSSL: boolean;
  zmqBlock: string;
  fallbackPollSec: number;
  poolUrl: string;
  poolWorker: string;
  poolPassword: string;
  passThrough: boolean;
  splitEnabled: boolean;
  poolBUrl: string;
  poolBWorker: string;
  poolBPassword: string;
  splitA: number;
  stratumPort: number;
  maxConn: number;
  maxMsgPerSec: number;
  maxMsgBurst: number;
  autoStart: boolean;
  minDiff: number;
  maxDiff: number;
  targetTimeSec: number;
  retargetTimeSec: number;
  variancePct: number;
  logLevel: string;
  electricityCost: number;
  currencySymbol: string;
  currencyCode: string;
  dbMaxSizeMB: number;
  blockExplorerURL: string;
  offlineMinerHours: number;
}

export function defaultForm(): SettingsForm {
  return {
    mode: "proxy",
    coin: "btc",
    payoutAddress: "",
    coinbaseTag: "/Orefold/",
    nodeHost: "127.0.0.1",
    nodePort: 8332,
    nodeUser: "bitcoin",
    nodePassword: "",
    nodeSSL: false,
    zmqBlock: "",
    fallbackPollSec: 30,
    poolUrl: "",
    poolWorker: "",
    poolPassword: "x",
    passThrough: false,
    splitEnabled: false,
    poolBUrl: "",
    poolBWorker: "",
    poolBPassword: "x",
    splitA: 80,
    stratumPort: 10333,
    maxConn: 100,
    maxMsgPerSec: 50,
    maxMsgBurst: 150,
    autoStart: false,
    minDiff: 0.001,
    maxDiff: 0,
    targetTimeSec: 15,
    retargetTimeSec: 90,
    variancePct: 30,
    logLevel: "info",
    electricityCost: 0.1,
    currencySymbol: "$",
    currencyCode: "USD",
    dbMaxSizeMB: 250,
    blockExplorerURL: "",
    offlineMinerHours: 24,
  };
}

type Sections = Required<ConfigChange>;

// The stored value, or the form default when it is missing, 0, false or empty.
function pick<T>(value: unknown, fallback: T): T {
  if (value === undefined || value === null || value === 0 || value === false || value === "") return fallback;
  return typeof value === typeof fallback ? (value as T) : fallback;
}

// Only a missing value takes the default (a stored 0 is kept).
function pickNumber(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

// `config` is usually the whole record; any part of it may be missing.
export function formFromConfig(config: ConfigChange, dbMaxSizeMB?: number): SettingsForm {
  const d = defaultForm();
  const mining = config.mining ?? {};
  const node = config.node ?? {};
  const proxy = config.proxy ?? {};
  const split = proxy.split ?? {};
  const poolB = split.poolB ?? {};
  const stratum = config.stratum ?? {};
  const vardiff = config.vardiff ?? {};
  const app = config.app ?? {};
  return {
    mode: config.miningMode === "proxy" ? "proxy" : "solo",
    coin: pick(mining.coin, d.coin),
    payoutAddress: pick(mining.payoutAddress, d.payoutAddress),
    coinbaseTag: pick(mining.coinbaseTag, d.coinbaseTag),
    nodeHost: pick(node.host, d.nodeHost),
    nodePort: pick(node.port, d.nodePort),
    nodeUser: pick(node.username, d.nodeUser),
    nodePassword: pick(node.password, d.nodePassword),
    nodeSSL: pick(node.useSSL, d.nodeSSL),
    zmqBlock: pick(node.zmqBlock, d.zmqBlock),
    fallbackPollSec: pick(node.fallbackPollSec, d.fallbackPollSec),
    poolUrl: pick(proxy.url, d.poolUrl),
    poolWorker: pick(proxy.workerName, d.poolWorker),
    poolPassword: pick(proxy.password, d.poolPassword),
    passThrough: pick(proxy.passThrough, d.passThrough),
    splitEnabled: pick(split.enabled, d.splitEnabled),
    poolBUrl: pick(poolB.url, d.poolBUrl),
    poolBWorker: pick(poolB.workerName, d.poolBWorker),
    poolBPassword: pick(poolB.password, d.poolBPassword),
    splitA: pick(split.splitPercentA, d.splitA),
    stratumPort: pick(stratum.port, d.stratumPort),
    maxConn: pick(stratum.maxConn, d.maxConn),
    maxMsgPerSec: pick(stratum.maxMsgPerSec, d.maxMsgPerSec),
    maxMsgBurst: pick(stratum.maxMsgBurst, d.maxMsgBurst),
    autoStart: pick(stratum.autoStart, d.autoStart),
    minDiff: pick(vardiff.minDiff, d.minDiff),
    maxDiff: pick(vardiff.maxDiff, d.maxDiff),
    targetTimeSec: pick(vardiff.targetTimeSec, d.targetTimeSec),
    retargetTimeSec: pick(vardiff.retargetTimeSec, d.retargetTimeSec),
    variancePct: pick(vardiff.variancePct, d.variancePct),
    logLevel: pick(app.logLevel, d.logLevel),
    electricityCost: pickNumber(app.electricityCost, d.electricityCost),
    currencySymbol: pick(app.currencySymbol, d.currencySymbol),
    currencyCode: pick(app.currencyCode, d.currencyCode),
    dbMaxSizeMB: pickNumber(app.dbMaxSizeMB, pickNumber(dbMaxSizeMB, d.dbMaxSizeMB)),
    blockExplorerURL: pick(app.blockExplorerURL, d.blockExplorerURL),
    offlineMinerHours: pickNumber(app.offlineMinerHours, d.offlineMinerHours),
  };
}

// A number input's value: an emptied field reads as NaN; it saves as 0.
function num(value: number): number {
  return Number.isFinite(value) ? value : 0;
}

function withSection<K extends "node" | "stratum" | "mining" | "vardiff" | "app">(
  config: ConfigChange,
  key: K,
  values: Sections[K],
): ConfigChange {
  return { ...config, [key]: { ...config[key], ...values } };
}

function miningKeys(form: SettingsForm): Sections["mining"] {
  return { coin: form.coin, payoutAddress: form.payoutAddress.trim(), coinbaseTag: form.coinbaseTag };
}

// "Save Settings": server limits, coin and payout, vardiff and application keys.
export function applySettings(config: ConfigChange, form: SettingsForm): ConfigChange {
  let next = withSection(config, "stratum", {
    port: num(form.stratumPort),
    maxConn: num(form.maxConn),
    maxMsgPerSec: num(form.maxMsgPerSec),
    maxMsgBurst: num(form.maxMsgBurst),
    autoStart: form.autoStart,
  });
  next = withSection(next, "mining", miningKeys(form));
  next = withSection(next, "vardiff", {
    minDiff: num(form.minDiff),
    maxDiff: num(form.maxDiff),
    targetTimeSec: num(form.targetTimeSec),
    retargetTimeSec: num(form.retargetTimeSec),
    variancePct: num(form.variancePct),
  });
  return withSection(next, "app", {
    logLevel: form.logLevel,
    electricityCost: num(form.electricityCost),
    currencySymbol: form.currencySymbol.trim(),
    currencyCode: form.currencyCode.trim().toUpperCase(),
    dbMaxSizeMB: Math.max(0, Math.round(num(form.dbMaxSizeMB))),
    blockExplorerURL: form.blockExplorerURL.trim(),
    offlineMinerHours: Math.max(0, Math.round(num(form.offlineMinerHours))),
  });
}

// Solo "Save & Connect": the node section, coin and payout, and the mode.
export function applySoloConnect(config: ConfigChange, form: SettingsForm): ConfigChange {
  const next = withSection(config, "node", {
    host: form.nodeHost.trim(),
    port: num(form.nodePort),
    username: form.nodeUser,
    password: form.nodePassword,
    useSSL: form.nodeSSL,
    zmqBlock: form.zmqBlock.trim(),
    fallbackPollSec: Math.max(0, Math.trunc(num(form.fallbackPollSec))),
  });
  return { ...withSection(next, "mining", miningKeys(form)), miningMode: "solo" };
}

// Why a proxy "Save & Connect" cannot go ahead, or null.
export function proxyProblem(form: SettingsForm): string | null {
  if (!form.splitEnabled) return null;
  if (form.passThrough) return "Hashrate splitting cannot be combined with per-miner pass-through.";
  if (form.poolBUrl.trim() === "" || form.poolBWorker.trim() === "") {
    return "Hashrate splitting requires a Pool B URL and worker name.";
  }
  if (!(form.splitA >= 1 && form.splitA <= 99)) return "Split percentage must be between 1 and 99.";
  return null;
}

// Proxy "Save & Connect": the whole proxy section, the coin and the mode.
export function applyProxyConnect(config: ConfigChange, form: SettingsForm): ConfigChange {
  const proxy: Sections["proxy"] = {
    url: form.poolUrl.trim(),
    workerName: form.poolWorker.trim(),
    password: form.poolPassword || "x",
    passThrough: form.passThrough,
  };
  if (form.splitEnabled) {
    proxy.split = {
      enabled: true,
      poolB: { url: form.poolBUrl.trim(), workerName: form.poolBWorker.trim(), password: form.poolBPassword || "x" },
      splitPercentA: form.splitA,
    };
  }
  const next = withSection(config, "mining", { coin: form.coin });
  return { ...next, proxy, miningMode: "proxy" };
}

// The split after editing one side: that side rounded and kept within 1 … 99
// (a non-number counts 0), the other side the rest of 100.
export function splitFrom(value: unknown): [number, number] {
  const n = typeof value === "number" ? value : Number(value === "" || value == null ? NaN : value);
  const side = Math.min(99, Math.max(1, Number.isFinite(n) ? Math.round(n) : 0));
  return [side, 100 - side];
}
