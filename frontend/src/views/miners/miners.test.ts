import { describe, expect, test } from "vitest";
import type { MinerInfo } from "../../api";
import { recogniseDevice } from "./device";
import { sortMiners, withAcceptedShare, withConnected, withRejectedShare, withoutMiner } from "./list";
import { sparkline } from "./sparkline";
import { poolCards, splitInfo } from "./split";
import { progressText, rangeOfStratumURL } from "./scanRange";
import { minerState } from "./state";
import { deviceSeries, hasDeviceData } from "./deviceChart";

describe("recogniseDevice", () => {
  test.each([
    ["bitaxe/BM1370/v2.4.0", "Bitaxe Gamma", "BM1370", "⬡"],
    ["NerdQAxe++/BM1370", "NerdQAxe++", "4× BM1370", "⬢"],
    ["NerdQAxe+/v1", "NerdQAxe+", "", "⬢"],
    ["nerdoctaxe bm1370", "NerdAxe", "8× BM1370", "⬢"],
    ["esp-miner/BM1366 BM1368", "Bitaxe Supra", "2× BM1368", "⬡"],
    ["cgminer/4.10", "ASIC", "", "▦"],
    ["bosminer-plus", "Braiins OS", "", "▦"],
    ["abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnop…", "", "◈"],
    ["short/1.0", "short", "", "◈"],
    ["NerdMiner v2", "NerdMiner", "", "⬢"],
    ["  ", "Unknown", "", "?"],
  ])("%s", (agent, model, chipText, icon) => {
    const device = recogniseDevice(agent);
    expect([device.model, device.chipText, device.icon]).toEqual([model, chipText, icon]);
  });

  test("an empty agent is dimmed; a KS chip is found as a whole word only", () => {
    expect(recogniseDevice("").dimmed).toBe(true);
    expect(recogniseDevice("rig KS3 x").chip).toBe("KS3");
    expect(recogniseDevice("rig KS33").chip).toBe("");
  });
});

describe("minerState", () => {
  const now = Date.parse("2026-01-01T00:10:00Z");
  const ago = (s: number) => new Date(now - s * 1000).toISOString();
  const fast = { hashrate: 5e11, currentDiff: 1000 };
  test.each([
    [{ ...fast, lastShareTime: "0001-01-01T00:00:00Z" }, "Idle"],
    [{ ...fast, lastShareTime: "" }, "Idle"],
    [{ ...fast, lastShareTime: ago(119) }, "Active"],
    [{ ...fast, lastShareTime: ago(121) }, "Stale"],
    [{ ...fast, lastShareTime: ago(361) }, "Dead"],
    [{ hashrate: 0, currentDiff: 0, lastShareTime: ago(179) }, "Active"],
    [{ hashrate: 0, currentDiff: 0, lastShareTime: ago(181) }, "Stale"],
    // 1 GH/s at difficulty 1000: a share every ~4295 s, so three of them pass as active
    [{ hashrate: 1e9, currentDiff: 1000, lastShareTime: ago(10000) }, "Active"],
    [{ ...fast, lastShareTime: ago(10), offline: true }, "Offline"],
  ])("%o is %s", (miner, state) => {
    expect(minerState(miner, now)).toBe(state);
  });
});

function miner(id: string, connectedAt: string, extra: Partial<MinerInfo> = {}): MinerInfo {
  return {
    id, workerName: "", userAgent: "", ipAddress: "", currentDiff: 1, hashrate: 0, sharesAccepted: 0,
    sharesRejected: 0, bestDifficulty: 0, connectedAt, lastShareTime: "", coin: "", ...extra,
  };
}

describe("miners list", () => {
  test("sorted by connection time as text, then by id", () => {
    const list = [miner("b", "2026-01-02"), miner("c", "2026-01-01"), miner("a", "2026-01-02")];
    expect(sortMiners(list).map((m) => m.id)).toEqual(["c", "a", "b"]);
  });

  test("events change only the miner they name", () => {
    let list = [miner("a", "t1", { bestDifficulty: 5 })];
    list = withConnected(list, miner("b", "t2"));
    list = withConnected(list, miner("a", "t3"));
    expect(list.map((m) => [m.id, m.connectedAt])).toEqual([["a", "t3"], ["b", "t2"]]);
    list = withAcceptedShare(list, { minerId: "b", difficulty: 7 } as never);
    list = withAcceptedShare(list, { minerId: "b", difficulty: 3 } as never);
    list = withRejectedShare(list, { minerId: "a", reason: "" });
    const unknown = withAcceptedShare(list, { minerId: "zz", difficulty: 9 } as never);
    expect(unknown).toEqual(list);
    expect(list.map((m) => [m.sharesAccepted, m.sharesRejected, m.bestDifficulty])).toEqual([[0, 1, 0], [2, 0, 7]]);
    expect(withoutMiner(list, "a").map((m) => m.id)).toEqual(["b"]);
  });
});

describe("sparkline", () => {
  test("needs two points above zero", () => {
    expect(sparkline([5])).toBeNull();
    expect(sparkline([0, 0])).toBeNull();
  });
  test("spans the width and keeps a margin at top and bottom", () => {
    expect(sparkline([0, 10])?.line).toBe("0.0,57.0 200.0,6.0");
    expect(sparkline([0, 10])?.area).toBe("0,60 0.0,57.0 200.0,6.0 200,60");
  });
});

describe("split info", () => {
  test("absent without split; missing figures read as zero", () => {
    expect(splitInfo({})).toBeNull();
    const info = splitInfo({ split: true, activePool: "B", splitPercentA: 70, poolAHealthy: true })!;
    const [a, b] = poolCards(info);
    expect([a.percent, a.active, a.healthy, b.percent, b.active, b.healthy, b.forwarded]).toEqual([70, false, true, 30, true, false, 0]);
  });
});

describe("scan range and progress", () => {
  test.each([
    ["stratum+tcp://192.168.1.5:3333", "192.168.1.0/24"],
    ["stratum+tcp://10.0.7.254:3333", "10.0.7.0/24"],
    ["stratum+tcp://:3333", ""],
    ["stratum+tcp://[fe80::1]:3333", ""],
    ["", ""],
  ])("%s", (url, range) => expect(rangeOfStratumURL(url)).toBe(range));

  test("progress counts addresses and devices", () => {
    expect(progressText(null)).toBe("Starting scan...");
    expect(progressText({ done: 17, total: 254, found: 1 })).toBe("Scanned 17 of 254 addresses · 1 device found");
    expect(progressText({ done: 254, total: 254, found: 3 })).toMatch(/254 of 254 .* 3 devices found$/);
  });
});

describe("device chart", () => {
  test("puts the hash rate in the unit of its maximum", () => {
    const series = deviceSeries([
      { t: 100, temp: 60, power: 14, h: 5e11 },
      { t: 130, temp: 62, power: 15, h: 1.2e12 },
    ]);
    expect(series.unit).toBe("TH/s");
    expect(series.hashrate).toEqual([
      { x: 100000, y: 0.5 },
      { x: 130000, y: 1.2 },
    ]);
    expect(series.temp[1]).toEqual({ x: 130000, y: 62 });
  });

  test.each([
    [[], false],
    [[{ t: 1, temp: 1, power: 1, h: 1 }], false],
    [[{ t: 1, temp: 1, power: 1, h: 1 }, { t: 2, temp: 1, power: 1, h: 1 }], true],
  ])("%o worth a chart: %s", (points, want) => expect(hasDeviceData(points)).toBe(want));
});
