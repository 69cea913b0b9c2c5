import { describe, expect, it } from "vitest";
import { GlobeRenderer } from "./renderer";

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
