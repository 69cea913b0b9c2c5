// The Mining settings page against the real program: node detection and the
// node and pool tests, switching solo → proxy → solo with the payout address
// checked as it is typed, database housekeeping, and the page's screenshots.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { freePort, launchBrowser, openPage, screenshotPath, startOrefold } from "./harness.mjs";
import { eventually, startFakePool } from "./fakes.mjs";

const goodAddress = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
let stack;
let pool;
let browser;

before(async () => {
  pool = await startFakePool("--difficulty", "0.00002");
  stack = await startOrefold();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stack?.stop();
  await pool?.stop();
});

async function openMining(viewport) {
  const opened = await openPage(browser, stack.url, viewport);
  await opened.page.getByRole("button", { name: "Mining", exact: true }).click();
  await opened.page.getByRole("heading", { name: "Mining", exact: true }).waitFor();
  await opened.page.getByRole("button", { name: "Save Settings" }).waitFor();
  return opened;
}

function occurrences(text, needle) {
  return text.split(needle).length - 1;
}

test("node detection, the node test and the pool tests show their results", async () => {
  const { page, context, errors } = await openMining();
  await page.getByRole("button", { name: "Detect Node" }).click();
  const detected = page.getByTestId("detect-result");
  await detected.getByText("Node Detected").waitFor();
  assert.match(await detected.innerText(), new RegExp(`127\\.0\\.0\\.1:${stack.nodePort}`));

  await page.getByRole("button", { name: "Test Connection" }).click();
  const nodeTest = page.getByTestId("node-test-result");
  await nodeTest.getByText("Connection Successful").waitFor();
  assert.match(await nodeTest.innerText(), /Block Height: \d+/);

  await page.getByRole("button", { name: /Proxy to a pool/ }).click();
  await page.getByLabel("Pool URL", { exact: true }).fill(pool.url);
  await page.getByLabel("Worker Name", { exact: true }).fill("acct.rig");
  await page.getByRole("button", { name: "Test Connection" }).click();
  const poolTest = page.getByTestId("pool-test-result");
  await poolTest.getByText("Connection Successful").waitFor({ timeout: 20_000 });
  assert.match(await poolTest.innerText(), /Extranonce1: [0-9a-f]{8}/);
  assert.match(await poolTest.innerText(), /EN2 Size: \d+ bytes \(local: \d+\)/);

  await page.getByLabel("Pool URL", { exact: true }).fill("stratum+tcp://127.0.0.1:9");
  await page.getByRole("button", { name: "Test Connection" }).click();
  await poolTest.getByText("Connection Failed").waitFor({ timeout: 20_000 });
  assert.deepEqual(errors, []);
  await context.close();
});

test("solo to proxy and back: the payout address is checked, saves take effect", async () => {
  const { page, context } = await openMining();
  const address = page.getByLabel("Payout Address", { exact: true });
  await address.fill("bc1qnotanaddress");
  await address.blur();
  await page.getByTestId("address-check").getByText(/^Invalid .* address format$/).waitFor();
  await page.getByRole("button", { name: "Save & Connect" }).click();
  // The settings check refuses it; the refusal stands next to the field.
  await page.getByRole("alert").filter({ hasText: "address format" }).waitFor();
  await address.fill(goodAddress);
  await address.blur();
  await eventually(async () => !(await page.getByTestId("address-check").innerText()).startsWith("Invalid"));

  const solo = occurrences(stack.log(), "stratum server started (solo mode");
  await page.getByRole("button", { name: /Proxy to a pool/ }).click();
  await page.getByLabel("Pool URL", { exact: true }).fill(pool.url);
  await page.getByLabel("Worker Name", { exact: true }).fill("acct.rig");
  await page.getByRole("button", { name: "Save & Connect" }).click();
  await page.getByTestId("proxy-saved").waitFor({ timeout: 20_000 });
  await stack.waitForLog("stratum server started (proxy mode)");
  // The miner's job now comes from the pool, relayed under the pool login.
  await stack.miner("rig-proxy");
  await stack.waitForLog("to miner rig-proxy");
  assert.deepEqual((await pool.stats()).authorized, ["acct.rig"]);
  assert.equal((await stack.call("GetConfig")).miningMode, "proxy");

  await page.getByRole("button", { name: /Solo to your node/ }).click();
  await page.getByRole("button", { name: "Save & Connect" }).click();
  await eventually(async () => (await stack.call("GetConfig")).miningMode === "solo");
  await page.getByRole("button", { name: "Save & Connect" }).and(page.locator(":enabled")).waitFor({ timeout: 20_000 });
  await page.getByTestId("node-status").getByText("Connected").first().waitFor();
  assert.equal((await stack.call("GetConfig")).mining.payoutAddress, goodAddress);
  // Restarting mining brings the server up in solo mode; the pool loses its connection.
  await stack.call("StopStratum");
  await stack.call("StartStratum");
  await eventually(() => occurrences(stack.log(), "stratum server started (solo mode") > solo);
  await eventually(async () => (await pool.stats()).connections === 0);
  const soloMiner = await stack.miner("rig-solo");
  await soloMiner.command("share");
  await context.close();
});

test("settings edits survive a page switch until saved; Save Settings shows its message", async () => {
  const { page, context } = await openMining();
  await page.getByLabel("Max Connections", { exact: true }).fill("77");
  await page.getByRole("button", { name: "Logs", exact: true }).click();
  await page.getByRole("button", { name: "Mining", exact: true }).click();
  await page.getByText("Unsaved changes").waitFor();
  assert.equal(await page.getByLabel("Max Connections", { exact: true }).inputValue(), "77");
  await page.getByRole("button", { name: "Save Settings" }).click();
  await page.getByTestId("save-message").getByText("Settings saved!").waitFor();
  assert.equal((await stack.call("GetConfig")).stratum.maxConn, 77);
  await context.close();
});

test("the metrics card turns the endpoint on with a token, which scrapes then need", async () => {
  const port = await freePort();
  const { page, context, errors } = await openMining();
  await page.getByRole("switch", { name: "Serve /metrics for Prometheus" }).click();
  await page.getByLabel("Metrics port").fill(String(port));
  await page.getByLabel("Metrics token").fill("scrape-secret");
  await page.getByRole("button", { name: "Save metrics" }).click();
  await page.getByText("Saved.").first().waitFor();
  const url = `http://127.0.0.1:${port}/metrics`;
  const refused = await eventually(async () => {
    try {
      return (await fetch(url)).status;
    } catch {
      return 0; // not listening yet
    }
  });
  assert.equal(refused, 401);
  const scraped = await fetch(url, { headers: { Authorization: "Bearer scrape-secret" } });
  assert.equal(scraped.status, 200);
  assert.match(await scraped.text(), /^# HELP /m);
  assert.equal((await stack.call("GetConfig")).app.metricsToken.includes("scrape-secret"), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("database housekeeping: compact, then clear statistics after the confirmation", async () => {
  const miner = await stack.miner("rig-db");
  await miner.command("share");
  const { page, context } = await openMining();
  await page.getByRole("button", { name: "Compact Now" }).click();
  await page.getByTestId("db-message").getByText(/^(Reclaimed .*\.|Already compact\.)$/).waitFor();
  await page.getByRole("button", { name: "Clear Stats" }).click();
  await page.getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("button", { name: "Clear Stats" }).click();
  await page.getByRole("button", { name: "Confirm Clear" }).click();
  await page.getByTestId("db-message").getByText(/^Cleared \d+ shares\. Blocks & lifetime totals kept\.$/).waitFor();
  assert.equal(await page.getByTestId("db-rows").innerText(), "0");
  await context.close();
});

test("screenshots of the Mining page", async () => {
  for (const [name, viewport, theme] of [
    ["mining-amberline-1280x800.png", { width: 1280, height: 800 }, null],
    ["mining-light-1280x800.png", { width: 1280, height: 800 }, "light"],
    ["mining-amberline-960x600.png", { width: 960, height: 600 }, null],
  ]) {
    const { page, context } = await openMining(viewport);
    if (theme) {
      await page.getByRole("button", { name: /LIGHT/ }).click();
      assert.equal(await page.evaluate(() => localStorage.getItem("orefold-theme")), "light");
      await page.locator("main").evaluate((main) => main.scrollTo(0, 0));
    }
    await page.getByTestId("stratum-url").waitFor();
    await page.waitForTimeout(500);
    await page.screenshot({ path: screenshotPath(name) });
    await context.close();
  }
});
