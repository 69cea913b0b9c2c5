// The start-up update check against tools/fakerelease on loopback, with the
// page opened in a browser against the headless program (no window calls the
// check there): the banner appears. This development build has no signing
// key, so the Mining view offers the release page and never "Update Now".
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";
import { Child, launchBrowser, openPage, screenshotPath, sourceDir, startOrefold } from "./harness.mjs";

let feed;
let stack;
let browser;

before(async () => {
  feed = new Child("/usr/bin/python3", [path.join(sourceDir, "tools/fakerelease/fakerelease.py"), "--port", "0"]);
  const ready = JSON.parse(await feed.nextLine());
  stack = await startOrefold({ env: { OREFOLD_UPDATE_FEED: ready.feed } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stack?.stop();
  await feed?.stop();
});

test("a page in a browser sees the start-up check's banner; this build offers only the release page", async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    const { page, context, errors, foreign } = await openPage(browser, stack.url, viewport);
    // The check ran once, when the first page connected; later pages ask for themselves.
    if (viewport.width === 1280) {
      const banner = page.getByRole("status").filter({ hasText: "is available" });
      await banner.waitFor({ timeout: 30_000 });
      assert.match(await banner.innerText(), /Orefold v9\.9\.9 is available/);
      await page.screenshot({ path: screenshotPath(`update-banner-${size}.png`) });
      await banner.getByRole("button", { name: "Update" }).click();
    } else {
      await page.getByRole("button", { name: "Mining", exact: true }).click();
    }
    await page.getByRole("button", { name: "Check for Updates" }).click();
    const result = page.getByTestId("update-result");
    await result.getByText("Update available — v9.9.9").waitFor();
    assert.equal(await result.getByRole("button", { name: "Update Now" }).count(), 0);
    await result.getByRole("button", { name: "Open Download Page" }).waitFor();
    await result.scrollIntoViewIfNeeded();
    await page.screenshot({ path: screenshotPath(`update-offer-${size}.png`) });
    assert.deepEqual(errors, []);
    assert.deepEqual(foreign, []);
    await context.close();
  }
});
