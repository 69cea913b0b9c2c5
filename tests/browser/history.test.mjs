// The history views against the real program: found blocks with their explorer
// link, the CSV downloads, a miner kept as offline and forgotten, and a device's
// readings drawn in its details (tools/fakeaxeos on 127.0.0.2, the statistics
// loop sped up so that it reads the device every second).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshotPath, soloConfig, startOrefold } from "./harness.mjs";
import { eventually, startFakeAxeos } from "./fakes.mjs";

const explorer = "http://127.0.0.1:9/block/{hash}";
let devices;
let stack;
let browser;

before(async () => {
  devices = await startFakeAxeos([{ ip: "127.0.0.2", info: { hostname: "history-axe" } }]);
  stack = await startOrefold({
    config: (rpc, stratum) => ({ ...JSON.parse(soloConfig(rpc, stratum)), app: { blockExplorerURL: explorer } }),
    env: {
      OREFOLD_LOCAL_ADDRESS: "127.0.0.1",
      OREFOLD_DEVICE_PORT: String(devices.port),
      OREFOLD_STATS_TIME_SCALE: "30",
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stack?.stop();
  await devices?.stop();
});

async function open(pageName) {
  const opened = await openPage(browser, stack.url);
  await opened.page.getByRole("button", { name: pageName, exact: true }).click();
  await opened.page.getByRole("heading", { name: pageName, exact: true }).waitFor();
  return opened;
}

test("a found block is listed with its explorer link, and the exports download as CSV", async () => {
  const miner = await stack.miner("rig-block");
  await miner.command("block");
  await stack.waitForLog("BLOCK ACCEPTED by node!");
  const { page, context, errors } = await open("History");
  const row = page.locator("table.blocks tbody tr").first();
  await row.waitFor();
  assert.match(await row.innerText(), /rig-block[\s\S]*Accepted/);
  const [block] = await stack.call("GetFoundBlocks");
  assert.equal(await row.getByRole("link").getAttribute("href"), explorer.replace("{hash}", block.hash));
  await page.screenshot({ path: screenshotPath("history-amberline-1280x800.png") });

  for (const [table, header] of [
    ["shares", "time,unix_time,session,worker"],
    ["blocks", "time,unix_time,height,hash,reward,worker,accepted,reject_reason"],
  ]) {
    const [download] = await Promise.all([page.waitForEvent("download"), page.locator(`[data-export=${table}]`).click()]);
    assert.equal(download.suggestedFilename(), `${table}.csv`);
    const text = readFileSync(await download.path(), "utf8");
    assert.ok(text.startsWith(header), text);
    if (table === "blocks") assert.match(text, new RegExp(`${block.hash},\\d+,rig-block,yes`));
  }
  assert.deepEqual(errors, []);
  await context.close();
  await miner.stop();
});

test("a miner that leaves stays as offline until it is forgotten", async () => {
  const { page, context, errors } = await open("Miners");
  const miner = await stack.miner("rig-gone");
  const card = page.locator("[data-miner]").filter({ hasText: "rig-gone" });
  await card.waitFor();
  await miner.stop();
  await eventually(async () => /offline/i.test(await card.innerText()));
  assert.match(await card.innerText(), /last seen/);
  await card.click();
  const panel = page.getByRole("complementary", { name: "Miner Details" });
  await panel.getByText("Last Seen").waitFor();
  await panel.getByRole("button", { name: "Forget this miner" }).click();
  await eventually(async () => (await card.count()) === 0);
  const offline = await stack.call("GetOfflineMiners");
  assert.ok(!offline.some((m) => m.workerName === "rig-gone"), JSON.stringify(offline));
  assert.deepEqual(errors, []);
  await context.close();
});

test("a device's temperature, power and hash rate are drawn in its details", async () => {
  const miner = await stack.miner("rig-axe", "127.0.0.2");
  await eventually(async () => (await stack.call("GetDeviceHistory", "127.0.0.2")).length >= 2);
  const { page, context, errors } = await open("Miners");
  const card = page.locator("[data-miner]").filter({ hasText: "rig-axe" });
  await card.click();
  const history = page.getByRole("region", { name: "Device History" });
  await history.locator("canvas").waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: screenshotPath("miner-device-history-amberline-1280x800.png") });
  assert.deepEqual(errors, []);
  await context.close();
  await miner.stop();
});
