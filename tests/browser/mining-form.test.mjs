// The Mining view's form without saving anything: the node sample names this
// platform's configuration file, the preset row is absent while there is no
// preset, and the split ratio shows the value it keeps after clamping.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshotPath, useOrefoldAndBrowser } from "./harness.mjs";

const env = useOrefoldAndBrowser();

async function openMining(viewport) {
  const opened = await openPage(env.browser, env.stack.url, viewport);
  await opened.page.getByRole("button", { name: "Mining", exact: true }).click();
  await opened.page.getByRole("button", { name: "Save Settings" }).waitFor();
  return opened;
}

test("the node sample shows this platform's configuration path", async () => {
  const { page, context, errors } = await openMining();
  const sample = page.locator(".sample");
  await sample.getByText("Config path:").waitFor();
  assert.match(await sample.innerText(), /Config path: ~\/\.bitcoin\/bitcoin\.conf/);
  assert.doesNotMatch(await sample.innerText(), /%APPDATA%/);
  await sample.scrollIntoViewIfNeeded();
  await sample.screenshot({ path: screenshotPath("mining-node-sample-1280x800.png") });
  assert.deepEqual(errors, []);
  await context.close();
});

test("proxy form: no preset row while the list is empty; the split ratio shows what it keeps", async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const { page, context, errors } = await openMining(viewport);
    await page.getByRole("button", { name: /Proxy to a pool/ }).click();
    await page.getByLabel("Pool URL", { exact: true }).waitFor();
    assert.equal(await page.getByRole("group", { name: "Preset pools" }).count(), 0);
    assert.equal(await page.locator(".preset").count(), 0);

    await page.getByRole("switch", { name: "Split hashrate between two pools" }).click();
    const a = page.getByLabel("Pool A %", { exact: true });
    const b = page.getByLabel("Pool B %", { exact: true });
    const cases = [
      // [field, typed, A shown, B shown]
      [a, "99", "99", "1"],
      [a, "150", "99", "1"], // A already 99: the split is unchanged, the field must still say 99
      [b, "0", "99", "1"],
      [b, "-5", "99", "1"],
      [a, "", "1", "99"],
      [a, "1", "1", "99"],
      [a, "0", "1", "99"], // A already 1
      [b, "30.4", "70", "30"],
    ];
    for (const [field, typed, shownA, shownB] of cases) {
      await field.fill(typed);
      await field.blur(); // the change event; no key that could reach a button
      assert.deepEqual([await a.inputValue(), await b.inputValue()], [shownA, shownB], `typed ${typed}`);
    }
    await page.locator(".split").scrollIntoViewIfNeeded();
    await page.screenshot({ path: screenshotPath(`mining-split-${viewport.width}x${viewport.height}.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  }
});
