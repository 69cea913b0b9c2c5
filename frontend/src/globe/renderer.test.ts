import { describe, expect, it } from "vitest";
import { GlobeRenderer, labelX } from "./renderer";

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
