// The side bar: Shutdown's confirmation shows both Quit and Cancel in the
// narrow bar too and lapses by itself; the globe's miner labels stay inside
// the canvas. Quit itself is never pressed here.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshotPath, sleep, useOrefoldAndBrowser } from "./harness.mjs";
import { eventually } from "./fakes.mjs";

const env = useOrefoldAndBrowser();

function inside(inner, outer) {
  return inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 &&
    inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
}

test("Shutdown asks with Quit and Cancel at every width, and the question lapses", async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 600 }, { width: 390, height: 844 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    const { page, context, errors } = await openPage(env.browser, env.stack.url, viewport);
    const bar = page.locator(".side-bar");
    const shutdown = bar.locator("button.shutdown");
    await shutdown.click();
    const quit = bar.locator("button.quit");
    const cancel = bar.getByRole("button", { name: "Cancel" });
    assert.ok(await quit.isVisible() && await cancel.isVisible(), `both buttons at ${size}`);
    assert.match(await quit.innerText(), /Quit/);
    const barBox = await bar.boundingBox();
    for (const button of [quit, cancel]) {
      assert.ok(inside(await button.boundingBox(), barBox), `${await button.innerText()} inside the bar at ${size}`);
      assert.ok(await button.evaluate((e) => e.scrollWidth <= e.clientWidth), `${await button.innerText()} not cut at ${size}`);
    }
    await bar.locator(".bottom").screenshot({ path: screenshotPath(`side-bar-confirm-${size}.png`) });
    await cancel.click();
    await shutdown.waitFor();

    if (viewport.width === 960) {
      await shutdown.click();
      await quit.waitFor();
      await sleep(4000);
      assert.ok(await quit.isVisible(), "still asking after 4 s");
      await shutdown.waitFor({ timeout: 3000 }); // lapsed after 5 s
      assert.equal(await quit.count(), 0);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
  assert.equal(await env.stack.call("IsStratumRunning"), true, "nothing was quit");
});

test("globe labels: long worker names stay whole inside the canvas", async () => {
  const address = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
  const miners = [];
  for (const rig of ["rig1", "cpu2", "bitaxe-gamma-601-garage-shelf-left", "nerd"]) miners.push(await env.stack.miner(`${address}.${rig}`));
  const { page, context, errors } = await openPage(env.browser, env.stack.url);
  const canvas = page.locator(".side-bar canvas.globe");
  await eventually(async () => (await env.stack.call("GetMiners")).length === 4);
  // Record every label the globe draws, with where it starts and how wide it is.
  await page.evaluate(() => {
    const drawn = (window.__labels = []);
    const fill = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
      if (this.canvas.classList.contains("globe")) {
        drawn.push({ text, x, width: this.measureText(text).width, canvas: this.canvas.clientWidth });
      }
      return fill.call(this, text, x, y, ...rest);
    };
  });
  // Turn the globe by dragging until every miner has faced the viewer.
  const box = await canvas.boundingBox();
  for (let i = 0; i < 8; i++) {
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 3);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 3, { steps: 5 });
    await page.mouse.up();
    await sleep(300);
  }
  const labels = await page.evaluate(() => window.__labels);
  const names = new Set(labels.map((l) => l.text));
  assert.ok(names.has("bc1qw5…f3t4.rig1") || names.has("bc1qw5…f3t4.cpu2"), [...names].join(", "));
  for (const label of labels) {
    assert.ok(label.x >= 0 && label.x + label.width <= label.canvas + 0.5, `${label.text} at ${label.x} (+${label.width}) in ${label.canvas}`);
  }
  await canvas.screenshot({ path: screenshotPath("side-bar-globe-labels-1280x800.png") });
  await page.screenshot({ path: screenshotPath("side-bar-globe-1280x800.png") });
  assert.deepEqual(errors, []);
  await context.close();
  for (const miner of miners) await miner.stop();
});
