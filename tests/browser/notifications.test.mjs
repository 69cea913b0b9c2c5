// Notifications on the page against the real program: a found block raises a
// toast and the bell's unread count; the history lists it newest first, and
// "Mark all read" clears the count. "Send test" in the settings reaches the
// page and a webhook typed but not yet saved. Screenshots go to the build directory.
import assert from "node:assert/strict";
import http from "node:http";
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

// A webhook receiver on loopback that records each request's body.
async function startReceiver() {
  const bodies = [];
  const server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      bodies.push(body);
      response.end("ok");
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { bodies, url: `http://127.0.0.1:${server.address().port}/hook`, close: () => server.close() };
}

test("Send test shows a toast for the page and reaches the webhook the form names", async () => {
  const receiver = await startReceiver();
  const { page, context, errors } = await openPage(browser, stack.url);
  await page.getByRole("button", { name: "Mining", exact: true }).click();
  const pageRow = page.getByTestId("notify-page");
  await pageRow.getByRole("button", { name: "Send test" }).click();
  await page.getByTestId("toast").filter({ hasText: "Test notification from Orefold" }).waitFor();
  await pageRow.getByText("✓ shown on the page").waitFor();

  const webhook = page.getByTestId("notify-webhook");
  await webhook.getByRole("checkbox").check();
  await webhook.getByLabel("Webhook (JSON POST) address").fill(receiver.url);
  await webhook.getByRole("button", { name: "Send test" }).click();
  await webhook.locator(".answer").filter({ hasText: /^✓/ }).waitFor({ timeout: 15_000 });
  assert.equal(receiver.bodies.length, 1);
  const sent = JSON.parse(receiver.bodies[0]);
  assert.equal(sent.kind, "test");
  assert.equal(sent.title, "Test notification from Orefold");
  assert.equal((await stack.call("GetConfig")).notify.webhook.enabled, true, "saved before the test");

  await webhook.getByLabel("Webhook (JSON POST) address").fill("ftp://127.0.0.1/hook");
  await webhook.getByRole("button", { name: "Send test" }).click();
  await webhook.locator(".answer").filter({ hasText: /^✗ not sent:/ }).waitFor();
  assert.equal(receiver.bodies.length, 1, "a refused address sends nothing");
  await page.screenshot({ path: screenshotPath("notification-send-test.png") });
  assert.deepEqual(errors, []);
  await context.close();
  receiver.close();
});
