import { describe, expect, test } from "vitest";
import { fieldOfError } from "./fieldErrors";
import { applyProxyConnect, applySettings, applySoloConnect, defaultForm, formFromConfig, proxyProblem, splitFrom } from "./form";
import { browserPlatform, nodeFilesFor } from "./coins";
import { presetPools, presetUrl } from "./presetPools";
import { sampleNodeConfig, zmqPort } from "./sample";

describe("formFromConfig", () => {
  test("missing, zero, false or empty values show the form defaults; cost and size cap keep 0", () => {
    const form = formFromConfig(
      { miningMode: "solo", vardiff: { minDiff: 0, targetTimeSec: 20 }, app: { electricityCost: 0, dbMaxSizeMB: 0 }, node: { host: "" } },
      500,
    );
    expect([form.mode, form.minDiff, form.targetTimeSec, form.electricityCost, form.dbMaxSizeMB, form.nodeHost]).toEqual([
      "solo", 0.001, 20, 0, 0, "127.0.0.1",
    ]);
  });
  test("the size cap comes from the database info when the configuration has none", () => {
    expect(formFromConfig({}, 500).dbMaxSizeMB).toBe(500);
    expect(formFromConfig({}).electricityCost).toBe(0.1);
    expect(formFromConfig({ miningMode: "other" }).mode).toBe("solo");
  });
});

describe("saving", () => {
  test("Save Settings writes its keys over the record and leaves the rest", () => {
    const form = { ...defaultForm(), dbMaxSizeMB: 12.6, minDiff: 0.001 };
    const saved = applySettings({ node: { host: "h" }, app: { theme: "x" }, miningMode: "proxy" }, form);
    expect([saved.app?.dbMaxSizeMB, saved.app?.theme, saved.node?.host, saved.miningMode, saved.vardiff?.minDiff]).toEqual([13, "x", "h", "proxy", 0.001]);
    expect(applySettings({}, { ...form, dbMaxSizeMB: -5 }).app?.dbMaxSizeMB).toBe(0);
  });
  test("the currency round-trips, the code in capitals", () => {
    const form = formFromConfig({ app: { currencySymbol: "€", currencyCode: "EUR" } });
    expect([form.currencySymbol, form.currencyCode]).toEqual(["€", "EUR"]);
    expect([defaultForm().currencySymbol, defaultForm().currencyCode]).toEqual(["$", "USD"]);
    const saved = applySettings({}, { ...form, currencySymbol: " £ ", currencyCode: "gbp" });
    expect([saved.app?.currencySymbol, saved.app?.currencyCode]).toEqual(["£", "GBP"]);
  });

  test("the explorer address is trimmed and the offline hours are whole and not negative", () => {
    const form = { ...defaultForm(), blockExplorerURL: " https://x.test/block/{hash} ", offlineMinerHours: 2.6 };
    const app = applySettings({}, form).app;
    expect([app?.blockExplorerURL, app?.offlineMinerHours]).toEqual(["https://x.test/block/{hash}", 3]);
    expect(applySettings({}, { ...form, offlineMinerHours: -1 }).app?.offlineMinerHours).toBe(0);
    expect(formFromConfig({}).offlineMinerHours).toBe(24);
    expect(fieldOfError("block explorer URL must start with https:// or http://")).toBe("blockExplorerURL");
  });
  test("proxy Save & Connect replaces the proxy section; empty passwords save as x", () => {
    const form = { ...defaultForm(), poolUrl: " stratum+tcp://a:1 ", poolWorker: "w", poolPassword: "" };
    const saved = applyProxyConnect({ proxy: { split: { enabled: true } }, miningMode: "solo" }, form);
    expect(saved.proxy).toEqual({ url: "stratum+tcp://a:1", workerName: "w", password: "x", passThrough: false });
    expect(saved.miningMode).toBe("proxy");
    const split = applyProxyConnect({}, { ...form, splitEnabled: true, poolBUrl: "b", poolBWorker: "wb", poolBPassword: "", splitA: 60 });
    expect(split.proxy?.split).toEqual({ enabled: true, poolB: { url: "b", workerName: "wb", password: "x" }, splitPercentA: 60 });
  });
  test("solo Save & Connect trims the ZMQ endpoint and keeps the whole poll seconds", () => {
    const saved = applySoloConnect({}, { ...defaultForm(), zmqBlock: " tcp://h:1 ", fallbackPollSec: 12.9 });
    expect([saved.node?.zmqBlock, saved.node?.fallbackPollSec, saved.miningMode]).toEqual(["tcp://h:1", 12, "solo"]);
  });
  test.each([
    [{ splitEnabled: true, passThrough: true }, "Hashrate splitting cannot be combined with per-miner pass-through."],
    [{ splitEnabled: true, poolBUrl: " ", poolBWorker: "w" }, "Hashrate splitting requires a Pool B URL and worker name."],
    [{ splitEnabled: true, poolBUrl: "u", poolBWorker: "w", splitA: 0 }, "Split percentage must be between 1 and 99."],
    [{ splitEnabled: true, poolBUrl: "u", poolBWorker: "w", splitA: 50 }, null],
    [{ splitEnabled: false, passThrough: true }, null],
  ])("proxy checks %o", (change, problem) => {
    expect(proxyProblem({ ...defaultForm(), ...change })).toBe(problem);
  });
});

test.each([
  [120, [99, 1]],
  ["", [1, 99]],
  ["abc", [1, 99]],
  [33.6, [34, 66]],
])("split side %o", (value, expected) => {
  expect(splitFrom(value)).toEqual(expected);
});

describe("sample node configuration", () => {
  const base = { user: "u", password: "p", port: 8332, host: "127.0.0.1", zmqBlock: "" };
  test("a remote host adds its own rpcallowip line; localhost does not", () => {
    expect(sampleNodeConfig({ ...base, host: "192.168.1.5" }).filter((l) => l.startsWith("rpcallowip="))).toEqual([
      "rpcallowip=127.0.0.1", "rpcallowip=192.168.1.5",
    ]);
    expect(sampleNodeConfig({ ...base, host: "localhost" }).filter((l) => l.startsWith("rpcallowip="))).toHaveLength(1);
  });
  test("a masked saved password is not written into the sample", () => {
    expect(sampleNodeConfig({ ...base, password: "••••••••" })).toContain("rpcpassword=yourpassword");
    expect(sampleNodeConfig(base)).toContain("rpcpassword=p");
  });
  test("the ZMQ line takes the endpoint's port, else 28332", () => {
    expect(sampleNodeConfig({ ...base, zmqBlock: "tcp://127.0.0.1" }).at(-1)).toBe("zmqpubhashblock=tcp://0.0.0.0:28332");
    expect(zmqPort("tcp://h:28336")).toBe("28336");
    expect(sampleNodeConfig(base).at(-1)).toBe("txindex=1");
  });
});

test.each([
  ["invalid Bitcoin address format: xyz", "payoutAddress"],
  ["hashrate splitting requires a Pool B worker name", "poolBWorker"],
  ["proxy mode requires a worker name", "poolWorker"],
  ["proxy mode requires a pool URL", "poolUrl"],
  ["stratum.port: expected integer, got 1.5", "stratumPort"],
  ["vardiff min_diff must be positive", "minDiff"],
  ["disk full", null],
])("the refusal %s goes next to %s", (message, field) => {
  expect(fieldOfError(message)).toBe(field);
});

describe("node configuration file", () => {
  test.each([
    ["btc", "unix", "~/.bitcoin/bitcoin.conf"],
    ["dgb", "unix", "~/.digibyte/digibyte.conf"],
    ["bch", "unix", "~/.bitcoin/bitcoin.conf"],
    ["xec", "unix", "~/.bitcoin/bitcoin.conf"],
    ["btc", "windows", "%APPDATA%\\Bitcoin\\bitcoin.conf"],
    ["bch", "windows", "%APPDATA%\\Bitcoin Cash\\bitcoin.conf"],
    ["dgb", "windows", "%APPDATA%\\DigiByte\\digibyte.conf"],
    ["unknown", "unix", "~/.bitcoin/bitcoin.conf"],
  ] as const)("%s on %s: %s", (coin, platform, path) => {
    expect(nodeFilesFor(coin, platform).path).toBe(path);
  });
  test.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36", "unix"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Edg/120.0", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)", "unix"],
  ])("%s is %s", (agent, platform) => {
    expect(browserPlatform(agent)).toBe(platform);
  });
});

describe("preset pools", () => {
  // Every preset must be a reachable public endpoint: no placeholder names.
  const placeholder = /(^|\.)(example|invalid|test|localhost|local)$|(^|\.)example\./i;
  test("each preset is a real host name with a Stratum port", () => {
    for (const pool of presetPools) {
      expect(pool.host, pool.label).not.toMatch(placeholder);
      expect(Number.isInteger(pool.port) && pool.port > 0 && pool.port < 65536, pool.label).toBe(true);
      expect(new URL(presetUrl(pool).replace("stratum+tcp:", "http:")).host).toBe(`${pool.host}:${pool.port}`);
    }
  });
});
