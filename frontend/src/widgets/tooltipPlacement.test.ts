import { describe, expect, it } from "vitest";
import { placeTooltip } from "./tooltipPlacement";

const tip = { width: 100, height: 40 };

describe("tooltip placement", () => {
  it.each([
    ["above with room", { left: 200, top: 300, width: 20, height: 20 }, { left: 160, top: 252, below: false }],
    ["below without room", { left: 200, top: 30, width: 20, height: 20 }, { left: 160, top: 58, below: true }],
    ["exactly enough room stays above", { left: 200, top: 52, width: 20, height: 20 }, { left: 160, top: 4, below: false }],
    ["kept inside the left edge", { left: 0, top: 300, width: 10, height: 10 }, { left: 6, top: 252, below: false }],
    ["kept inside the right edge", { left: 790, top: 300, width: 10, height: 10 }, { left: 694, top: 252, below: false }],
  ])("%s", (_name, trigger, expected) => {
    expect(placeTooltip(trigger, tip, 800)).toEqual(expected);
  });
});
