// The page on the local network (127.0.0.2 stands in for the LAN address): the
// Mining page turns it on and shows the link with the page key and its QR code,
// whole and legible on a laptop and on a phone; the link opens the page there.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshotPath, useOrefoldAndBrowser } from "./harness.mjs";

const env = useOrefoldAndBrowser({
  env: { OREFOLD_LAN_PAGE_ADDRESS: "127.0.0.2" },
  browserHosts: ["127.0.0.1", "127.0.0.2"],
});

async function openMining(viewport) {
  const opened = await openPage(env.browser, env.stack.url, viewport);
  // The LAN address is a test stand-in on loopback: let the page reach it.
  await opened.context.route((url) => url.hostname === "127.0.0.2", (route) => route.continue());
  await opened.page.getByRole("button", { name: "Mining", exact: true }).click();
  await opened.page.getByRole("heading", { name: "Mining", exact: true }).waitFor();
  return opened;
}

for (const [name, viewport] of [
  ["laptop", { width: 1280, height: 800 }],
  ["phone", { width: 390, height: 844 }],
]) {
  test(`the LAN link and its QR code on a ${name} screen, and the link opens the page`, async () => {
    const { page, context, errors, foreign } = await openMining(viewport);
    const card = page.getByRole("region", { name: "Access from other devices" });
    const toggle = card.getByRole("switch", { name: "Page on the local network" });
    await card.locator('[role="switch"][aria-disabled="false"]').waitFor();
    if ((await toggle.getAttribute("aria-checked")) !== "true") await toggle.click();
    const qr = card.getByTestId("lan-qr");
    await qr.waitFor();
    const lan = await env.stack.call("GetLANPage");
    assert.match(lan.url, /^http:\/\/127\.0\.0\.2:\d+\/#token=[0-9a-f]{64}$/);
    const link = card.getByTestId("lan-link");
    assert.equal(await link.getAttribute("href"), lan.url);
    assert.equal(await qr.locator("path").getAttribute("d"), lan.qrPath);

    await card.scrollIntoViewIfNeeded();
    const box = await qr.boundingBox();
    assert.ok(box.width >= 150 && Math.abs(box.width - box.height) < 1, JSON.stringify(box));
    assert.ok(box.x >= 0 && box.x + box.width <= viewport.width, JSON.stringify(box));
    const overflow = await card.evaluate((el) => el.scrollWidth - el.clientWidth);
    assert.ok(overflow <= 0, `the card overflows by ${overflow}px`);
    await card.screenshot({ path: screenshotPath(`lan-page-${name}.png`) });

    const [opened] = await Promise.all([context.waitForEvent("page"), link.click()]);
    const openedErrors = [];
    opened.on("console", (message) => message.type() === "error" && openedErrors.push(message.text()));
    try {
      await opened.getByRole("heading", { name: "Dashboard", exact: true }).waitFor({ timeout: 15_000 });
    } catch (fault) {
      await opened.screenshot({ path: screenshotPath(`lan-page-${name}-opened.png`) });
      throw new Error(`${fault.message}\nopened ${opened.url()}: ${openedErrors.join("; ")}`);
    }
    assert.equal(new URL(opened.url()).host, new URL(lan.url).host);
    assert.equal(await opened.getByRole("heading", { name: "Not authorised" }).count(), 0);
    assert.deepEqual(errors, []);
    assert.deepEqual(foreign, []);
    await context.close();
  });
}
