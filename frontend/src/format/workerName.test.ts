import { describe, expect, test } from "vitest";
import { shortWorkerName, workerLabel } from "./workerName";

const address = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

describe("shortWorkerName", () => {
  test.each([
    [`${address}.rig1`, "bc1qw5…f3t4.rig1"],
    [`${address}.cpu2`, "bc1qw5…f3t4.cpu2"],
    [address, "bc1qw5…f3t4"],
    [`${address}.`, "bc1qw5…3t4."], // no rig after the dot: the whole name is shortened
    ["alice.rig1", "alice.rig1"],
    ["a.b.c", "a.b.c"],
    [`${address}.garage.bitaxe-gamma-601`, "bc1qw5…rage.bitaxe-gamma-601"], // only the part after the last dot is the rig
    [".hidden-worker-name-long", ".hidde…long"], // a leading dot is no rig separator
    ["abcdefghijklmn", "abcdefghijklmn"], // at the limit: kept
    ["abcdefghijklmno", "abcdef…lmno"],
    ["", ""],
  ])("%s → %s", (name, shown) => {
    expect(shortWorkerName(name)).toBe(shown);
  });

  test("two rigs of one address stay apart", () => {
    expect(shortWorkerName(`${address}.rig1`)).not.toBe(shortWorkerName(`${address}.cpu2`));
  });
});

describe("workerLabel", () => {
  test.each([
    [{ id: "s1", workerName: `${address}.rig1` }, "bc1qw5…f3t4.rig1"],
    [{ id: "s1", workerName: "" }, "s1"],
    [{ id: "s1", workerName: null }, "s1"],
  ])("%o → %s", (miner, shown) => {
    expect(workerLabel(miner)).toBe(shown);
  });
});
