// The Miners page against the real program: a connected miner's card and
// details, and the device scan over tools/fakeaxeos on loopback addresses,
// pointing one device at this server.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshotPath, startOrefold } from "./harness.mjs";
import { eventually, startFakeAxeos } from "./fakes.mjs";

let devices;
let stack;
let browser;

before(async () => {
  devices = await startFakeAxeos([
    { ip: "127.0.0.2", info: { hostname: "bench-axe", ASICModel: "BM1370", temp: 48.6, hashRate: 1234.5 } },
    { ip: "127.0.0.3", fault: "slow" },
  ]);
  stack = await startOrefold({
    env: { OREFOLD_LOCAL_ADDRESS: "127.0.0.1", OREFOLD_DEVICE_PORT: String(devices.port) },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stack?.stop();
  await devices?.stop();
});

async function openMiners(viewport) {
  const opened = await openPage(browser, stack.url, viewport);
  await opened.page.getByRole("button", { name: "Miners", exact: true }).click();
  await opened.page.getByRole("heading", { name: "Miners", exact: true }).waitFor();
  return opened;
}

test("a connected miner gets a card; its details open and close", async () => {
  const { page, context, errors } = await openMiners();
  await page.getByText("No miners connected").waitFor();
  const miner = await stack.miner("rig-one");
  await miner.command("share");
  const card = page.locator("[data-miner]").filter({ hasText: "rig-one" });
  await card.waitFor();
  await page.getByText("1 connected").waitFor();
  await eventually(async () => (await card.innerText()).includes("Accepted 1"));
  // The next refresh brings the share's time, and with it the state.
  await eventually(async () => /active/i.test(await card.innerText()));
  await page.getByText("Total Hashrate").waitFor({ timeout: 10_000 });

  await card.click();
  const panel = page.getByRole("complementary", { name: "Miner Details" });
  await panel.getByText("Worker Name").waitFor();
  assert.match(await panel.innerText(), /rig-one/);
  await page.keyboard.press("Escape");
  await eventually(async () => (await page.locator("aside").count()) === 0);

  for (const [name, theme] of [["miners-amberline-1280x800.png", null], ["miners-light-1280x800.png", "light"]]) {
    if (theme) await page.evaluate((id) => localStorage.setItem("orefold-theme", id), theme);
    if (theme) await page.reload();
    await page.getByRole("button", { name: "Miners", exact: true }).click();
    await page.locator("[data-miner]").first().waitFor();
    await page.waitForTimeout(500);
    await page.screenshot({ path: screenshotPath(name) });
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("the scan shows its progress and the devices found; Connect points one at this server", async () => {
  const { page, context } = await openMiners();
  const range = page.getByRole("textbox", { name: "Range to scan" });
  await eventually(async () => (await range.inputValue()) === "127.0.0.0/24");
  await page.getByRole("button", { name: "Scan Network" }).click();
  await page.getByRole("button", { name: "Scanning..." }).waitFor();
  const progress = page.getByRole("status", { name: "Scan progress" });
  await progress.getByText(/Scanned [1-9]\d* of 253 addresses/).waitFor({ timeout: 30_000 });
  const found = page.getByRole("region", { name: "Discovered on Network" });
  await found.waitFor({ timeout: 60_000 });
  const row = found.locator('[data-device="127.0.0.2"]');
  assert.match(await row.innerText(), /bench-axe/);
  assert.match(await row.innerText(), /BM1370 \| 1234\.5 GH\/s \| 49C/);
  assert.match(await row.innerText(), /Pool: pool\.example\.invalid:3333/);
  await page.screenshot({ path: screenshotPath("miners-scan-amberline-1280x800.png") });

  await row.getByRole("button", { name: "Connect", exact: true }).click();
  await row.getByText("Pointed at this server").waitFor({ timeout: 20_000 });
  assert.match(await row.innerText(), new RegExp(`Now: 127\\.0\\.0\\.1:${stack.stratumPort}`));
  const patch = (await devices.record()).patches.at(-1);
  assert.equal(patch.ip ?? "127.0.0.2", "127.0.0.2");
  const body = typeof patch.body === "string" ? JSON.parse(patch.body) : patch.body;
  assert.equal(body.stratumURL, "127.0.0.1");
  assert.equal(body.stratumPort, stack.stratumPort);

  const before = (await devices.record()).patches.length;
  await found.getByRole("button", { name: "Connect all" }).click();
  await found.getByRole("button", { name: "Connect all" }).waitFor({ timeout: 20_000 });
  assert.equal((await devices.record()).patches.length, before + 1, "every found device told once more");

  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(300);
  const sideways = await page.evaluate(() => document.querySelector("main").scrollWidth - document.querySelector("main").clientWidth);
  assert.ok(sideways <= 0, `the found devices fit a phone: ${sideways}px too wide`);
  await found.screenshot({ path: screenshotPath("miners-scan-390x844.png") });
  await context.close();
});

test("a range outside the private networks is refused with the reason", async () => {
  const { page, context } = await openMiners();
  const range = page.getByRole("textbox", { name: "Range to scan" });
  await range.fill("8.8.8.0/24");
  await page.getByRole("button", { name: "Scan Network" }).click();
  await page.getByText(/8\.8\.8\.0\/24 is not a private network/).waitFor();
  await context.close();
});
