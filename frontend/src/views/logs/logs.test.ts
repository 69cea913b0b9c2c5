import { expect, test } from "vitest";
import { appended, entryShown, maxLogEntries } from "./filter";

const entry = { timestamp: "t", level: "warn", component: "stratum", message: "Miner connected" };

test.each([
  ["all", "", true],
  ["warn", "", true],
  ["info", "", false],
  ["all", "STRATUM", true],
  ["all", "MINER", true],
  ["all", "pool", false],
  ["warn", "connected", true],
] as const)("level %s and text %s", (level, text, shown) => {
  expect(entryShown(entry, level, text)).toBe(shown);
});

test("the list keeps the newest entries only", () => {
  const entry = (message: string) => ({ timestamp: "", level: "info", component: "app", message });
  const full = Array.from({ length: maxLogEntries }, (_, i) => entry(String(i)));
  const next = appended(full, entry("new"));
  expect([next.length, next[0].message, next.at(-1)?.message]).toEqual([maxLogEntries, "1", "new"]);
});
