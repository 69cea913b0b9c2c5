import { describe, expect, it, test } from "vitest";
import { missingFields, needsSetup, setupSteps } from "./firstRun";
import { decodeHeader } from "./header";
import { appendBar, layoutBars, maxShareBars } from "./shareBars";
import { chartUnit } from "./chartUnit";
import { hasChartData } from "./chartData";
import { reconnectMessage } from "./reconnect";

// Header of block 125552 (the well-known example in the hashing documentation).
const header =
  "01000000" +
  "81cd02ab7e569e8bcd9317e2fe99f2de44d49ab2b8851ba4a308000000000000" +
  "e320b6c2fffc8d750423db8b1eb942ae710e951ed797f7affc8892b0f1fc122b" +
  "c7f5d74d" +
  "f2b9441a" +
  "42a14695";

describe("header decoding", () => {
  it("decodes the fields of an 80-byte header", () => {
    expect(decodeHeader(header)).toEqual({
      version: "0x00000001",
      prevBlock: "00000000000008a3a41b85b8b29ad444def299fee21793cd8b9e567eab02cd81",
      merkleRoot: "2b12fcf1b09288fcaff797d71e950e71ae42b91e8bdb2304758dfcffc2b620e3",
      nTime: "1305998791 (Sat, 21 May 2011 17:26:31 GMT)",
      bits: "0x1a44b9f2",
    });
  });

  it.each([
    ["158 characters", header.slice(0, 158)],
    ["empty", ""],
    ["not hexadecimal", "zz" + header.slice(2)],
  ])("does not decode %s", (_name, text) => {
    expect(decodeHeader(text)).toBeNull();
  });
});

const bar = (difficulty: number, time = 0) => ({ difficulty, time });

describe("share bars", () => {
  it("draws equal difficulties at 10 % of the height, the newest at full opacity", () => {
    const shapes = layoutBars([bar(5), bar(5), bar(5)]);
    expect(shapes.map((s) => s.height)).toEqual([6.6, 6.6, 6.6].map((h) => expect.closeTo(h, 9)));
    expect(shapes.map((s) => s.opacity)).toEqual([0.45, 0.45, 1]);
  });

  it("scales by log difficulty between the list's minimum and maximum", () => {
    const [low, mid, high] = layoutBars([bar(10), bar(1000), bar(100000)]);
    expect(low.height).toBeCloseTo(6.6);
    expect(mid.height).toBeCloseTo(36.3);
    expect(high.height).toBeCloseTo(66);
    expect(mid.opacity).toBeCloseTo(0.675);
    expect(high.y).toBeCloseTo(2);
  });

  it("places 48 slots across the strip with a capped gap", () => {
    const shapes = layoutBars(Array.from({ length: 48 }, (_, i) => bar(i + 1)));
    const slot = 296 / 48;
    expect(shapes[47].x).toBeCloseTo(2 + 47 * slot);
    expect(shapes[0].width).toBeCloseTo(slot - Math.min(slot * 0.18, 2));
  });

  it("treats difficulties below 1 as 1", () => {
    expect(layoutBars([bar(0.001), bar(1)]).map((s) => s.height)).toEqual([6.6, 6.6].map((h) => expect.closeTo(h, 9)));
  });

  it("drops the oldest bar at the 49th share", () => {
    let bars = Array.from({ length: maxShareBars }, (_, i) => bar(1, i));
    bars = appendBar(bars, bar(2, 48));
    expect(bars).toHaveLength(48);
    expect(bars[0].time).toBe(1);
    expect(bars[47].time).toBe(48);
  });
});

describe("chart unit", () => {
  it.each([
    [0, "H/s", 1],
    [999, "H/s", 1],
    [1000, "KH/s", 1e3],
    [5e12, "TH/s", 1e12],
    [2e19, "EH/s", 1e18],
  ])("%s → %s", (max, label, divisor) => {
    expect(chartUnit(max)).toEqual({ label, divisor });
  });
});

describe("reconnect message", () => {
  it.each([
    [{ error: "scan refused", attempted: 3, success: 0 }, "scan refused"],
    [{ attempted: 0, success: 0 }, "All recent miners already connected"],
    [{ attempted: 4, success: 3 }, "Nudged 3/4 miners"],
  ])("%o → %s", (result, expected) => {
    expect(reconnectMessage(result)).toBe(expected);
  });
});

describe("hash-rate chart or its empty state", () => {
  const at = (t: number, h: number, s = 0) => ({ t, h, s });
  it.each([
    ["no points", [], false],
    ["one point", [at(100, 5e9, 1)], false],
    ["two points at one moment", [at(100, 5e9), at(100, 6e9)], false],
    ["only zeros", [at(100, 0), at(160, 0)], false],
    ["two moments", [at(100, 5e9), at(160, 0)], true],
    ["shares without a rate yet", [at(100, 0, 0.5), at(160, 0, 0.2)], true],
  ])("%s: %s", (_, points, shown) => {
    expect(hasChartData(points)).toBe(shown);
  });
});

describe("first-run checklist", () => {
  const solo = { miningMode: "solo", node: { host: "127.0.0.1", password: "********" }, mining: { payoutAddress: "bc1q" } };
  const proxy = { miningMode: "proxy", proxy: { url: "stratum+tcp://pool:3333", workerName: "me.rig" } };
  test.each([
    ["solo, complete", solo, []],
    ["solo, no password", { ...solo, node: { host: "h", password: "" } }, ["RPC Password"]],
    ["solo, nothing", { miningMode: "solo" }, ["RPC Host", "RPC Password", "Payout Address"]],
    ["proxy, complete", proxy, []],
    ["proxy, no worker", { ...proxy, proxy: { url: "u", workerName: " " } }, ["Worker Name"]],
    ["proxy pass-through needs no worker", { ...proxy, proxy: { url: "u", workerName: "", passThrough: true } }, []],
  ])("%s", (_, config, missing) => {
    expect(missingFields(config as never)).toEqual(missing);
    expect(needsSetup(config as never)).toBe(missing.length > 0);
  });

  test("the steps link the first missing field and show the Stratum URL", () => {
    const steps = setupSteps({ miningMode: "proxy", proxy: { url: "u", workerName: "" } } as never, false, 0, "stratum+tcp://10.0.0.5:3333");
    expect(steps.map((s) => s.done)).toEqual([true, false, false, false]);
    expect(steps[1].field).toBe("Worker Name");
    expect(steps[3].detail).toBe("stratum+tcp://10.0.0.5:3333");
  });
});
