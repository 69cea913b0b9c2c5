// Split proxy mode against two tools/fakepool pools: the Miners page shows
// both pools, and the active one is switched there and on the Mining page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, startOrefold } from "./harness.mjs";
import { startFakePool } from "./fakes.mjs";

let poolA;
let poolB;
let stack;
let browser;

before(async () => {
  poolA = await startFakePool("--difficulty", "0.00002");
  poolB = await startFakePool("--difficulty", "0.00002");
  stack = await startOrefold({
    config: (nodePort, stratumPort) => ({
      node: { host: "127.0.0.1", port: nodePort, username: "e2e", password: "e2e-secret" },
      stratum: { port: stratumPort, autoStart: true },
      mining: { coin: "btc" },
      proxy: {
        url: poolA.url,
        workerName: "acct.a",
        password: "x",
        split: { enabled: true, splitPercentA: 70, poolB: { url: poolB.url, workerName: "acct.b", password: "x" } },
      },
      miningMode: "proxy",
    }),
  });
  await stack.waitForLog("stratum server started (split proxy mode)");
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stack?.stop();
  await poolB?.stop();
  await poolA?.stop();
});

test("both pools are shown and the active one switches", async () => {
  const { page, context, errors } = await openPage(browser, stack.url);
  await page.getByRole("button", { name: "Miners", exact: true }).click();
  const cardA = page.locator('[data-pool="A"]');
  const cardB = page.locator('[data-pool="B"]');
  await cardA.getByText("Pool A · 70% target").waitFor({ timeout: 20_000 });
  await cardB.getByText("Pool B · 30% target").waitFor();
  await cardA.getByText("Active").waitFor({ timeout: 20_000 });
  await cardB.getByRole("button", { name: "Switch" }).click();
  await cardB.getByText("Active").waitFor({ timeout: 20_000 });
  assert.equal((await stack.call("GetUpstreamStatus")).activePool, "B");

  await page.getByRole("button", { name: "Mining", exact: true }).click();
  const status = page.getByTestId("upstream-status");
  await status.getByText("Active Pool: Pool B (30% target)").waitFor({ timeout: 20_000 });
  await status.locator('[data-pool="A"]').getByRole("button", { name: "Switch" }).click();
  await status.getByText("Active Pool: Pool A (70% target)").waitFor({ timeout: 20_000 });
  assert.equal((await stack.call("GetUpstreamStatus")).activePool, "A");
  assert.deepEqual(errors, []);
  await context.close();
});
