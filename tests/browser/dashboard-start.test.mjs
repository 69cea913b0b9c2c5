// The Dashboard before mining starts and just after: the network difficulty
// reads "…" until it is known, never a made-up 0, and is known within seconds
// of the start rather than at the statistics loop's first refresh 30 s after
// launch (real periods here); the hash-rate chart shows its empty state while
// there is nothing to draw.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshotPath, useOrefoldAndBrowser } from "./harness.mjs";
import { eventually } from "./fakes.mjs";

const payoutAddress = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
const env = useOrefoldAndBrowser({
  config: (nodePort, stratumPort) => ({
    node: { host: "127.0.0.1", port: nodePort, username: "e2e", password: "e2e-secret", useSSL: false },
    stratum: { port: stratumPort, autoStart: false },
    mining: { coin: "btc", payoutAddress },
    miningMode: "solo",
  }),
  stratumStarts: false,
});

test("network difficulty: … until known, fetched when mining starts; no chart of nothing", async () => {
  const { page, context, errors } = await openPage(env.browser, env.stack.url);
  const difficulty = page.locator('[data-label="Network Difficulty"]');
  const chartCard = page.locator(".chart-card");
  await page.getByRole("button", { name: "Start Server" }).waitFor();
  // The first page's connection may have fetched it already: "…" or a figure, never "0".
  const value = () => difficulty.locator(".value").innerText();
  assert.match(await value(), /^(…|\d+(\.\d+)?[KMGTP]?)$/);
  assert.notEqual(await value(), "0");
  assert.match(await chartCard.innerText(), /Start the stratum server to see hashrate data/);
  await page.screenshot({ path: screenshotPath("dashboard-before-start-1280x800.png") });

  const started = Date.now();
  await page.getByRole("button", { name: "Start Server" }).click();
  await page.getByRole("button", { name: "Stop Server" }).waitFor();
  await eventually(async () => !(await difficulty.innerText()).includes("…"), 20_000);  // height too
  const seconds = (Date.now() - started) / 1000;
  console.log(`figure: network difficulty shown ${seconds.toFixed(1)} s after Start Server`);
  assert.ok(seconds < 10, "fetched as mining started");
  assert.match(await difficulty.innerText(), /\d/);
  assert.match(await chartCard.innerText(), /Waiting for hashrate data/);
  assert.equal(await chartCard.locator("canvas").count(), 0);
  await page.screenshot({ path: screenshotPath("dashboard-started-no-miners-1280x800.png") });
  assert.deepEqual(errors, []);
  await context.close();
});
