// A page opened without its token (or with a wrong one) says it is not
// authorised instead of showing a broken page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, startOrefold } from "./harness.mjs";

let stack;
let browser;

before(async () => {
  stack = await startOrefold();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stack?.stop();
});

for (const [name, address] of [
  ["without a token", () => stack.origin + "/"],
  ["with a wrong token", () => stack.origin + "/#token=" + "0".repeat(64)],
]) {
  test(`a page opened ${name} says it is not authorised`, async () => {
    const { page, context, foreign } = await openPage(browser, address());
    await page.getByRole("heading", { name: "Not authorised" }).waitFor({ timeout: 10_000 });
    assert.equal(await page.getByRole("heading", { name: "Dashboard" }).count(), 0);
    assert.deepEqual(foreign, []);
    await context.close();
  });
}
