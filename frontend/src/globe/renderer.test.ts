import { describe, expect, it } from "vitest";
import { fitText, GlobeRenderer, labelX } from "./renderer";

describe("globe animation", () => {
  it("turns by time, not by frames drawn", () => {
    const slow = new GlobeRenderer(() => 0.5);
    const fast = new GlobeRenderer(() => 0.5);
    for (let i = 0; i < 12; i++) slow.step(1 / 12, false);
    for (let i = 0; i < 30; i++) fast.step(1 / 30, false);
    expect(slow.lonOffset).toBeCloseTo(fast.lonOffset, 9);
    const held = new GlobeRenderer(() => 0.5);
    held.step(1, true);
    expect(held.lonOffset).toBe(new GlobeRenderer().lonOffset);
  });

  it("asks for the full frame rate only while a comet flies or its rings spread", () => {
    const globe = new GlobeRenderer(() => 0.5);
    globe.addMiner("m1", "rig");
    expect(globe.busy()).toBe(false);
    globe.launchComet("unknown");
    expect(globe.busy()).toBe(false);
    globe.launchComet("m1");
    expect(globe.busy()).toBe(true);
    for (let t = 0; t < 10 && globe.cometCount() > 0; t += 0.1) globe.step(0.1, false);
    expect(globe.cometCount()).toBe(0);
    expect(globe.busy()).toBe(true); // the arrival's rings and glow
    for (let t = 0; t < 3; t += 0.1) globe.step(0.1, false);
    expect(globe.busy()).toBe(false);
  });
});

describe("comets of a busy fleet", () => {
  it("a miner's shares ride along with its comet until it is half way", () => {
    const globe = new GlobeRenderer(() => 0); // every comet at the slowest speed, 0.22 of the path a second
    globe.addMiner("m1", "rig");
    for (let i = 0; i < 5; i++) globe.launchComet("m1");
    expect(globe.cometCount()).toBe(1);
    globe.step(2, false); // 0.44 of the way
    globe.launchComet("m1");
    expect(globe.cometCount()).toBe(1);
    globe.step(0.4, false); // past half way
    globe.launchComet("m1");
    expect(globe.cometCount()).toBe(2);
  });

  it("twenty miners at once fly at most twelve comets", () => {
    const globe = new GlobeRenderer(() => 0.5);
    for (let i = 0; i < 20; i++) {
      globe.addMiner(`m${i}`, "");
      globe.launchComet(`m${i}`);
    }
    expect(globe.cometCount()).toBe(12);
  });
});

describe("label placement", () => {
  it.each([
    // dot x, gap, text width, canvas width, label x
    [50, 4, 30, 200, 54], // fits on the right
    [166, 4, 30, 200, 166 + 4], // ends exactly at the edge
    [180, 4, 30, 200, 146], // would be cut: moves left of the dot
    [20, 4, 60, 70, 0], // fits on neither side: starts at the left edge
  ])("dot at %d, gap %d, text %d, canvas %d: label at %d", (dot, gap, text, canvas, expected) => {
    expect(labelX(dot, gap, text, canvas)).toBe(expected);
  });
});

describe("label fitting", () => {
  const measure = (text: string) => text.length * 5; // a monospace font, 5 px a character
  it.each([
    ["rig1", 100, "rig1"],
    ["bc1qw5…f3t4.rig1", 80, "bc1qw5…f3t4.rig1"], // 80 px: fits exactly
    ["bc1qw5…f3t4.rig1", 60, "bc1qw…4.rig1"], // shortened in the middle, the end kept longer
    ["bitaxe-gamma-601-garage-shelf", 50, "bita…shelf"],
    ["abc", 4, ""], // not even one character and the ellipsis fit
  ])("%s in %d px: %s", (text, width, fitted) => {
    const result = fitText(text, width, measure);
    expect(result).toBe(fitted);
    expect(measure(result)).toBeLessThanOrEqual(width);
  });
});
