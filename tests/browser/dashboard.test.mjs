// The Dashboard against the real program: a miner's shares reach the cards,
// the chart and the last-share panel; start/stop; the block banner and flash.
// Screenshots in two themes and two window sizes go to the build directory.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshotPath, sleep, startOrefold } from "./harness.mjs";
import { eventually as until } from "./fakes.mjs";

let stack;
let browser;
let miner;

before(async () => {
  // The statistics loop 30 times faster: hash-rate samples every 2 s.
  stack = await startOrefold({ env: { OREFOLD_STATS_TIME_SCALE: "30" } });
  browser = await launchBrowser();
  miner = await stack.miner("rig-dash");
});

after(async () => {
  await browser?.close();
  await stack?.stop();
});

function card(page, label) {
  return page.locator(`[data-label="${label}"]`);
}

test("the dashboard shows the connected miner, its hash rate and the last share", async () => {
  const { page, context, errors, foreign } = await openPage(browser, stack.url);
  await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
  await until(async () => (await card(page, "Active Miners").innerText()).includes("1"));
  for (let i = 0; i < 4; i++) await miner.command("share");
  await page.getByTestId("last-share").waitFor();
  await until(async () => /Merkle root/.test(await page.getByTestId("last-share").innerText()));
  assert.match(await page.getByTestId("last-share").innerText(), /rig-dash/);
  await until(async () => !/^TOTAL HASHRATE\s*0 H\/s/i.test(await card(page, "Total Hashrate").innerText()));
  assert.match(await card(page, "Total Hashrate").innerText(), /\d+\.\d\d [KMGTPE]?H\/s/);
  assert.match(await page.locator(".share-bars").innerText(), /Last \d+ Accepted Shares/);
  assert.deepEqual(errors, []);
  assert.deepEqual(foreign, []);
  await context.close();
});

test("start and stop from the page", async () => {
  const { page, context, errors } = await openPage(browser, stack.url);
  const stopButton = page.getByRole("button", { name: "Stop Server" });
  await stopButton.click();
  await page.getByRole("button", { name: "Start Server" }).waitFor();
  assert.equal(await stack.call("IsStratumRunning"), false);
  await until(async () => (await card(page, "Stratum Uptime").innerText()).includes("Stopped"));
  await page.getByRole("button", { name: "Start Server" }).click();
  await page.getByRole("button", { name: "Stop Server" }).waitFor();
  assert.equal(await stack.call("IsStratumRunning"), true);
  miner = await stack.miner("rig-dash"); // the stop closed its connection
  assert.deepEqual(errors, []);
  await context.close();
});

test("a found block shows the flash and the banner", async () => {
  const { page, context, errors } = await openPage(browser, stack.url);
  await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
  await sleep(500); // the event socket is open
  await miner.command("block");
  await page.getByTestId("block-flash").waitFor({ timeout: 10_000 });
  const banner = page.getByTestId("block-banner");
  await banner.waitFor();
  assert.match(await banner.innerText(), /BLOCK FOUND!\s*Height: \d+ \| Hash: [0-9a-f]{16}\.\.\./);
  await page.getByTestId("block-flash").waitFor({ state: "detached", timeout: 5_000 });
  assert.deepEqual(errors, []);
  await context.close();
});

test("the theme survives a reload", async () => {
  const { page, context } = await openPage(browser, stack.url);
  await page.evaluate(() => localStorage.setItem("orefold-theme", "tron"));
  await page.reload();
  await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.className.includes("theme-tron")), true);
  await page.evaluate(() => localStorage.setItem("orefold-theme", "no-such-theme"));
  await page.reload();
  assert.equal(await page.evaluate(() => document.documentElement.className.includes("theme-amberline")), true);
  await context.close();
});

test("below 1024 px the side bar shows icons only", async () => {
  const { page, context } = await openPage(browser, stack.url, { width: 960, height: 600 });
  await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
  const label = page.locator(".side-bar .label").first();
  assert.equal(await label.isVisible(), false);
  assert.equal(await page.getByText("Pool Info").isVisible(), false);
  await page.setViewportSize({ width: 1280, height: 800 });
  assert.equal(await label.isVisible(), true);
  await context.close();
});

test("screenshots of the dashboard", async () => {
  for (const theme of ["amberline", "light"]) {
    for (const [width, height] of [[1280, 800], [960, 600]]) {
      const { page, context, errors } = await openPage(browser, null, { width, height });
      await page.goto(stack.url);
      await page.evaluate((id) => localStorage.setItem("orefold-theme", id), theme);
      await page.reload();
      await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
      await miner.command("share");
      await page.getByTestId("last-share").waitFor();
      await sleep(1500);
      await page.screenshot({ path: screenshotPath(`dashboard-${theme}-${width}x${height}.png`), fullPage: false });
      await page.locator("main").evaluate((main) => main.scrollTo(0, main.scrollHeight));
      await page.screenshot({ path: screenshotPath(`dashboard-${theme}-${width}x${height}-bottom.png`) });
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
});
