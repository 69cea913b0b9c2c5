import { get } from "svelte/store";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../lib/bridge", () => ({
  BridgeError: class extends Error {
    constructor(
      message: string,
      readonly status: number,
    ) {
      super(message);
    }
  },
  call: vi.fn(),
  download: vi.fn(),
  on: vi.fn(),
  hasToken: vi.fn(),
}));

import * as bridge from "../lib/bridge";
import { BridgeError } from "../lib/bridge";
import { accessRefused, download, invoke } from "./index";

describe("a refused token shows the not-authorised page", () => {
  beforeEach(() => accessRefused.set(false));

  it.each([
    { name: "an operation", run: () => invoke("GetMiningMode"), mock: () => vi.mocked(bridge.call) },
    { name: "a download", run: () => download("/api/export/shares.csv", {}, "shares.csv"), mock: () => vi.mocked(bridge.download) },
  ])("$name answered 401", async ({ run, mock }) => {
    mock().mockRejectedValueOnce(new BridgeError("not authorised", 401));
    await expect(run()).rejects.toThrow("not authorised");
    expect(get(accessRefused)).toBe(true);
  });

  it("another failure leaves the page as it is", async () => {
    vi.mocked(bridge.download).mockRejectedValueOnce(new BridgeError("bad range", 400));
    await expect(download("/api/export/shares.csv", {}, "shares.csv")).rejects.toThrow("bad range");
    expect(get(accessRefused)).toBe(false);
  });
});
