// The page loads from the program with no console error and no request
// leaving 127.0.0.1.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, useOrefoldAndBrowser } from "./harness.mjs";

const env = useOrefoldAndBrowser();

test("the page loads with no console error and no outside request", async () => {
  const { page, errors, foreign, context } = await openPage(env.browser, env.stack.url);
  await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
  await page.getByRole("button", { name: "Miners", exact: true }).click();
  await page.getByRole("button", { name: "Dashboard", exact: true }).click();
  await page.waitForTimeout(1000);
  assert.deepEqual(errors, []);
  assert.deepEqual(foreign, []);
  await context.close();
});
