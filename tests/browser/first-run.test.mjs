// A first run: proxy mode without a worker name. The Dashboard shows the
// checklist with this machine's Stratum URL instead of empty cards; its link
// opens the Mining page at the missing field; once the worker is saved the
// cards come back.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshotPath, useOrefoldAndBrowser } from "./harness.mjs";

const env = useOrefoldAndBrowser({
  config: (_nodePort, stratumPort) => ({
    stratum: { port: stratumPort, autoStart: false },
    proxy: { url: "stratum+tcp://127.0.0.1:9", workerName: "", password: "x" },
    miningMode: "proxy",
  }),
  env: { OREFOLD_LOCAL_ADDRESS: "127.0.0.1" },
  stratumStarts: false,
});

test("the checklist leads to the missing field and gives way to the cards once set", async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const { page, context, errors } = await openPage(env.browser, env.stack.url, viewport);
    const checklist = page.getByRole("region", { name: "Get started" });
    await checklist.waitFor();
    const text = await checklist.innerText();
    assert.match(text, /Choose a mode/);
    assert.match(text, /Missing: Worker Name/);
    assert.ok(text.includes(`stratum+tcp://127.0.0.1:${env.stack.stratumPort}`), text);
    assert.equal(await page.getByText("Hashrate Over Time").count(), 0, "no empty cards");
    await page.screenshot({ path: screenshotPath(`first-run-${viewport.width}x${viewport.height}.png`) });

    await checklist.getByRole("button", { name: "Enter the pool and your worker name" }).click();
    const worker = page.getByRole("textbox", { name: "Worker Name" });
    await worker.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Worker Name");
    assert.ok(await worker.isVisible());
    assert.deepEqual(errors, []);
    await context.close();
  }

  const config = await env.stack.call("GetConfig");
  config.proxy.workerName = "bc1qexample.rig";
  await env.stack.call("UpdateConfig", config);
  const { page, context } = await openPage(env.browser, env.stack.url);
  await page.getByText("Hashrate Over Time").waitFor();
  assert.equal(await page.getByRole("region", { name: "Get started" }).count(), 0);
  await context.close();
});
