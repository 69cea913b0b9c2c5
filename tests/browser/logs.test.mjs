// The Logs page: level and text filters, and a new entry appearing live.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshotPath, useOrefoldAndBrowser } from "./harness.mjs";

const env = useOrefoldAndBrowser();

test("filters by level and text; a new entry appears live", async () => {
  const { page, context, errors } = await openPage(env.browser, env.stack.url);
  await page.getByRole("button", { name: "Logs", exact: true }).click();
  const list = page.getByRole("log");
  await list.getByText("stratum server started").first().waitFor();

  await page.getByRole("button", { name: "Warn", exact: true }).click();
  const levels = await list.locator(".lvl").allInnerTexts();
  assert.ok(levels.every((level) => level === "WARN"), levels.join(","));
  await page.getByRole("button", { name: "All", exact: true }).click();

  await page.getByPlaceholder("Filter logs...").fill("RIG-LIVE");
  await page.getByText("0 entries").waitFor();
  await page.getByText("No log entries").waitFor();
  await env.stack.miner("rig-live"); // its connection is logged while the page watches
  await list.getByText(/rig-live/).first().waitFor({ timeout: 20_000 });
  assert.doesNotMatch(await page.getByText(/^\d+ entries$/).innerText(), /^0 /);

  await page.getByPlaceholder("Filter logs...").fill("");
  await page.waitForTimeout(300);
  await page.screenshot({ path: screenshotPath("logs-amberline-1280x800.png") });
  await page.evaluate(() => localStorage.setItem("orefold-theme", "light"));
  await page.reload();
  await page.getByRole("button", { name: "Logs", exact: true }).click();
  await page.getByRole("log").getByText("stratum server started").first().waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: screenshotPath("logs-light-1280x800.png") });
  assert.deepEqual(errors, []);
  await context.close();
});
