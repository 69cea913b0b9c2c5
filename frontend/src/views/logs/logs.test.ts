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

test.each([
  ["", "miner 127.0.0.1:5000 authorized as bc1qaddr.rig1", true],
  ["bc1qaddr.rig1", "miner 127.0.0.1:5000 authorized as bc1qaddr.rig1", true],
  ["bc1qaddr.rig1", "vardiff: bc1qaddr.cpu2 difficulty -> 2.000000", false],
  ["bc1qaddr.rig1", "stratum server started", false],
] as const)("worker %s and message %s", (worker, message, shown) => {
  expect(entryShown({ ...entry, message }, "all", "", worker)).toBe(shown);
});

test("the list keeps the newest entries only", () => {
  const entry = (message: string) => ({ timestamp: "", level: "info", component: "app", message });
  const full = Array.from({ length: maxLogEntries }, (_, i) => entry(String(i)));
  const next = appended(full, entry("new"));
  expect([next.length, next[0].message, next.at(-1)?.message]).toEqual([maxLogEntries, "1", "new"]);
});
