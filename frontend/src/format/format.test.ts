import { describe, expect, it } from "vitest";
import {
  formatAge,
  formatBytes,
  formatChance,
  formatCost,
  formatCount,
  formatDifficulty,
  formatDuration,
  formatEfficiency,
  formatHashrate,
  formatPower,
  formatRatio,
  formatRelativeTime,
  formatVersion,
  formatWhenKnown,
} from "./format";

type Case<I> = [input: I, expected: string];

function table<I>(name: string, format: (input: I) => string, cases: Case<I>[]): void {
  describe(name, () => {
    it.each(cases)("%s → %s", (input, expected) => {
      expect(format(input)).toBe(expected);
    });
  });
}

table("hash rate", formatHashrate, [
  [0, "0 H/s"],
  [-5, "0 H/s"],
  [NaN, "0 H/s"],
  [1, "1.00 H/s"],
  [999.999, "1000.00 H/s"],
  [1000, "1.00 KH/s"],
  [1_234_567, "1.23 MH/s"],
  [5e12, "5.00 TH/s"],
  [2.5e18, "2.50 EH/s"],
  [3e21, "3000.00 EH/s"],
]);

table("difficulty", formatDifficulty, [
  [0, "0"],
  [-1, "0"],
  [0.5, "0.500000"],
  [0.0000011, "0.000001"],
  [1, "1.00"],
  [999.994, "999.99"],
  [1500, "1.50K"],
  [1e6, "1.00M"],
  [2.5e9, "2.50G"],
  [7e12, "7.00T"],
  [1e15, "1.00P"],
  [3e18, "3000.00P"],
]);

table("ratio", formatRatio, [
  [0, "N/A"],
  [-3, "N/A"],
  [0.5, "0.500000"],
  [1500, "1.50K"],
]);

table("count", (n: number) => formatCount(n, "en-US"), [
  [0, "0"],
  [999, "999"],
  [1234, "1,234"],
  [999_999, "999,999"],
  [1e6, "1.00M"],
  [2.5e9, "2.50B"],
  [1e12, "1.00T"],
]);

const day = 86400;
table("duration", (s: number) => formatDuration(s, "en-US"), [
  [0, "N/A"],
  [-10, "N/A"],
  [0.5, "0s"],
  [59, "59s"],
  [60, "1m"],
  [3599, "59m"],
  [3600, "1h 0m"],
  [day + 3600 + 60, "1d 1h"],
  [364 * day, "364d 0h"],
  [365 * day, "~1 years"],
  [999 * 365 * day, "~999 years"],
  [4000 * 365 * day, "4.0K years"],
]);

table("chance", formatChance, [
  [0, "N/A"],
  [-1, "N/A"],
  [50, "50.00%"],
  [0.01, "0.01%"],
  [0.001, "1 in 100.00K"],
  [0.009, "1 in 11.11K"],
  [0.5e-9, "1 in 200.00B"],
  [1e-11, "1 in 10.00T"],
  [0.2, "0.20%"],
]);

table("power", formatPower, [
  [0, "N/A"],
  [-2, "N/A"],
  [12.34, "12.3 W"],
  [999.9, "999.9 W"],
  [1000, "1.00 kW"],
  [3456, "3.46 kW"],
]);

table("cost", (amount: number) => formatCost(amount), [
  [0, "$0.00"],
  [-1, "$0.00"],
  [1.234, "$1.23"],
  [12, "$12.00"],
]);

table("cost in the chosen currency", ([amount, symbol]: [number, string]) => formatCost(amount, symbol), [
  [[1.234, "€"], "€1.23"],
  [[0, "CHF "], "CHF 0.00"],
  [[Number.NaN, "£"], "£0.00"],
]);

table("efficiency", ([w, h]: [number, number]) => formatEfficiency(w, h), [
  [[0, 1e12], "N/A"],
  [[100, 0], "N/A"],
  [[-1, 1e12], "N/A"],
  [[3250, 100e12], "32.5 J/TH"],
]);

const now = Date.parse("2026-01-02T00:00:00Z");
table("relative time", (text: string | undefined) => formatRelativeTime(text, now), [
  [undefined, "never"],
  ["", "never"],
  ["0001-01-01T00:00:00Z", "never"],
  ["0001-01-01T00:00:00+00:00", "never"],
  ["not a time", "never"],
  ["2026-01-02T00:00:05Z", "0s ago"],
  ["2026-01-01T23:59:01Z", "59s ago"],
  ["2026-01-01T23:59:00Z", "1m ago"],
  ["2026-01-01T23:00:00Z", "1h ago"],
  ["2026-01-01T00:00:00+01:00", "1d ago"],
  ["2025-12-01T00:00:00Z", "32d ago"],
]);

table("age", (text: string | undefined) => formatAge(text, now), [
  [undefined, ""],
  ["", ""],
  ["2026-01-01T23:59:30Z", "30s"],
  ["2026-01-01T23:30:00Z", "30m"],
  ["2026-01-01T22:58:00Z", "1h 2m"],
  ["2025-12-31T22:00:00Z", "1d 2h"],
  ["2024-01-01T00:00:00Z", "732d 0h"],
]);

table("bytes", formatBytes, [
  [0, "0 B"],
  [-1, "0 B"],
  [5, "5.00 B"],
  [512, "512 B"],
  [1024, "1.00 KB"],
  [15 * 1024, "15.0 KB"],
  [200 * 1024 * 1024, "200 MB"],
  [5 * 1024 ** 4, "5120 GB"],
]);

table("version", formatVersion, [
  ["", "dev"],
  ["dev", "dev"],
  ["1.4.0", "v1.4.0"],
  ["v1.4.0", "v1.4.0"],
]);

table("a figure not yet fetched", (value: number) => formatWhenKnown(value, formatDifficulty), [
  [0, "…"],
  [Number.NaN, "…"],
  [1.5e12, "1.50T"],
]);
