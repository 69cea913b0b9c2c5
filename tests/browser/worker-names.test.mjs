// Two rigs of one payout address: every place that names a worker keeps the
// rig's own name whole and shortens the address in the middle, so the two
// stay apart (cards, details, top shares, the last share, the logs' worker
// choice).
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshotPath, useOrefoldAndBrowser } from "./harness.mjs";
import { eventually } from "./fakes.mjs";

const address = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
const env = useOrefoldAndBrowser();

test("two rigs of one address are told apart wherever a worker is named", async () => {
  const rig = await env.stack.miner(`${address}.rig1`);
  const cpu = await env.stack.miner(`${address}.cpu2`);
  await rig.command("share");
  await cpu.command("share");
  await cpu.command("share");

  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    const { page, context, errors } = await openPage(env.browser, env.stack.url, viewport);
    await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
    const top = page.locator(".top-shares");
    await eventually(async () => (await top.locator("li").count()) === 2, 30_000);
    assert.deepEqual((await top.locator(".name").allInnerTexts()).sort(), ["bc1qw5…f3t4.cpu2", "bc1qw5…f3t4.rig1"]);
    assert.match(await page.getByTestId("last-share").innerText(), /bc1qw5…f3t4\.cpu2/);
    await page.screenshot({ path: screenshotPath(`names-dashboard-${size}.png`) });

    await page.getByRole("button", { name: "Miners", exact: true }).click();
    const names = page.locator("[data-miner] .name");
    await eventually(async () => (await names.count()) === 2);
    assert.deepEqual((await names.allInnerTexts()).sort(), ["bc1qw5…f3t4.cpu2", "bc1qw5…f3t4.rig1"]);
    for (const name of await names.all()) {
      // shown whole: not cut by the card's ellipsis
      assert.ok(await name.evaluate((e) => e.scrollWidth <= e.clientWidth), await name.innerText());
    }
    await page.screenshot({ path: screenshotPath(`names-miners-${size}.png`) });

    await page.locator("[data-miner]").filter({ hasText: "rig1" }).click();
    const panel = page.getByRole("complementary", { name: "Miner Details" });
    await panel.getByText("Authorised As").waitFor();
    const details = await panel.innerText();
    assert.match(details, /bc1qw5…f3t4\.rig1/);
    assert.ok(details.includes(`${address}.rig1`), "the whole name is in the details too");
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Logs", exact: true }).click();
    const choice = page.getByRole("combobox", { name: "Worker" });
    await eventually(async () => (await choice.locator("option").count()) === 3);
    assert.deepEqual(await choice.locator("option").allInnerTexts(), ["All workers", "bc1qw5…f3t4.cpu2", "bc1qw5…f3t4.rig1"]);
    await choice.selectOption(`${address}.rig1`);
    const lines = await page.locator(".line .msg").allInnerTexts();
    assert.ok(lines.length > 0, "the rig's own entries stay");
    assert.ok(lines.every((line) => line.includes(`${address}.rig1`)), lines.join("\n"));
    await page.screenshot({ path: screenshotPath(`names-logs-${size}.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  }
  await rig.stop();
  await cpu.stop();
});
