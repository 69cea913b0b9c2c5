// Notifications on the page against the real program: a found block raises a
// toast and the bell's unread count; the history lists it newest first, and
// "Mark all read" clears the count. Screenshots go to the build directory.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshotPath, startOrefold } from "./harness.mjs";
import { eventually as until } from "./fakes.mjs";

let stack;
let browser;
let miner;

before(async () => {
  stack = await startOrefold();
  browser = await launchBrowser();
  miner = await stack.miner("rig-bell");
});

after(async () => {
  await browser?.close();
  await stack?.stop();
});

test("a found block shows a toast, the bell's count and the history; mark all read clears it", async () => {
  const { page, context, errors, foreign } = await openPage(browser, stack.url);
  await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
  const bell = page.getByTestId("notification-bell");
  await bell.waitFor();
  assert.equal(await page.getByTestId("notification-unread").count(), 0);

  await miner.command("block");
  const toast = page.getByTestId("toast").filter({ hasText: "Block found at height" });
  await toast.waitFor({ timeout: 15_000 });
  await until(async () => (await page.getByTestId("notification-unread").innerText()) === "1");
  await page.screenshot({ path: screenshotPath("notification-toast.png") });

  await bell.click();
  const history = page.getByTestId("notification-history");
  await history.waitFor();
  assert.match(await history.locator("li").first().innerText(), /Block found at height \d+/);
  await page.screenshot({ path: screenshotPath("notification-history.png") });
  await history.getByRole("button", { name: "Mark all read" }).click();
  await page.getByTestId("notification-unread").waitFor({ state: "detached" });
  const stored = await stack.call("GetNotifications", 10);
  assert.ok(stored.every((n) => n.read));
  assert.equal(stored[0].kind, "block-found");
  await page.keyboard.press("Escape");
  await history.waitFor({ state: "detached" });
  await bell.click();
  await page.getByRole("heading", { level: 1 }).first().click();
  await history.waitFor({ state: "detached" });

  // A later page reads the history from the program.
  const second = await openPage(browser, stack.url);
  await second.page.getByTestId("notification-bell").click();
  assert.match(await second.page.getByTestId("notification-history").innerText(), /Block found/);
  await second.context.close();
  assert.deepEqual(errors, []);
  assert.deepEqual(foreign, []);
  await context.close();
});
