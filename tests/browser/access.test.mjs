// A page opened without its token (or with a wrong one) says it is not
// authorised instead of showing a broken page.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, useOrefoldAndBrowser } from "./harness.mjs";

const env = useOrefoldAndBrowser();

for (const [name, address] of [
  ["without a token", () => env.stack.origin + "/"],
  ["with a wrong token", () => env.stack.origin + "/#token=" + "0".repeat(64)],
]) {
  test(`a page opened ${name} says it is not authorised`, async () => {
    const { page, context, foreign } = await openPage(env.browser, address());
    await page.getByRole("heading", { name: "Not authorised" }).waitFor({ timeout: 10_000 });
    assert.equal(await page.getByRole("heading", { name: "Dashboard" }).count(), 0);
    assert.deepEqual(foreign, []);
    await context.close();
  });
}
