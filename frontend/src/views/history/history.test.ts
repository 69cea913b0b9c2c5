import { describe, expect, it } from "vitest";
import type { FoundBlock } from "../../api";
import { blockVerdict, formatReward, shortHash } from "./blocks";
import { exportQuery, exportRange, localField } from "./exportRange";

const block = (accepted: boolean, rejectReason = ""): FoundBlock => ({
  height: 1,
  hash: "00",
  reward: 0,
  time: 0,
  worker: "",
  accepted,
  rejectReason,
  explorerURL: "",
});

describe("found blocks", () => {
  it.each([
    [312500000, "BTC", "3.125 BTC"],
    [5000000000, "", "50"],
    [1, "DGB", "0.00000001 DGB"],
    [0, "BTC", "—"],
  ])("reward %d %s", (reward, symbol, want) => expect(formatReward(reward, symbol)).toBe(want));

  it.each([
    [block(true), "Accepted"],
    [block(false, "high-hash"), "Rejected: high-hash"],
    [block(false), "Rejected"],
  ])("verdict %#", (b, want) => expect(blockVerdict(b)).toBe(want));

  it("shortens only long hashes", () => {
    expect(shortHash("00ab")).toBe("00ab");
    expect(shortHash("0".repeat(56) + "deadbeef")).toBe("0000000000…deadbeef");
  });
});

describe("export range", () => {
  const at = (text: string) => Math.floor(new Date(text).getTime() / 1000);
  it.each([
    ["2026-01-02T03:04", "2026-01-03T00:00", { from: at("2026-01-02T03:04"), to: at("2026-01-03T00:00") }],
    ["", "", { from: 0, to: 0 }],
    ["2026-01-02T03:04", "", { from: at("2026-01-02T03:04"), to: 0 }],
    ["2026-01-03T00:00", "2026-01-02T00:00", "The range must end after it starts"],
    ["nonsense", "", "Enter valid dates"],
  ])("%s .. %s", (from, to, want) => expect(exportRange(from, to)).toEqual(want));

  it("leaves open ends out of the query", () => {
    expect(exportQuery({ from: 0, to: 0 })).toEqual({});
    expect(exportQuery({ from: 5, to: 9 })).toEqual({ from: "5", to: "9" });
  });

  it("formats a time as a datetime-local field reads it", () => {
    const ms = new Date(2026, 0, 2, 3, 4).getTime();
    expect(localField(ms)).toBe("2026-01-02T03:04");
    expect(exportRange(localField(ms), "")).toEqual({ from: ms / 1000, to: 0 });
  });
});
