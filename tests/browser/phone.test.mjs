// Every view at a phone's 390 × 844: nothing scrolls sideways (the page, its
// main area, the log's lines), the side bar is a bar at the bottom whose
// buttons reach every view. The views come from the bar itself, so views added
// later are covered too.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshotPath, useOrefoldAndBrowser } from "./harness.mjs";

const env = useOrefoldAndBrowser();
const phone = { width: 390, height: 844 };
// A worker name without a break: its log lines must wrap, not widen the page.
const longWorker = `rig-${"w".repeat(96)}`;

function overflow() {
  const main = document.querySelector("main");
  const wide = [];
  for (const element of main.querySelectorAll("*")) {
    const box = element.getBoundingClientRect();
    if (box.width > 0 && box.right > innerWidth + 0.5 && !element.closest(".table-scroll, table")) {
      wide.push(`${element.tagName.toLowerCase()}.${[...element.classList].join(".")} right=${Math.round(box.right)}`);
    }
  }
  const title = main.querySelector("h1");
  const titleLines = title ? title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).fontSize) : 0;
  return {
    titleWhole: titleLines < 1.8,
    page: document.scrollingElement.scrollWidth - innerWidth,
    main: main.scrollWidth - main.clientWidth,
    wide: wide.slice(0, 5),
  };
}

test("every view fits 390 × 844 without sideways scrolling; the bottom bar reaches each", async () => {
  await env.stack.miner(longWorker);
  const { page, context, errors } = await openPage(env.browser, env.stack.url, phone);
  const bar = page.locator(".side-bar");
  const buttons = bar.locator(".nav button");
  await buttons.first().waitFor();
  const names = await buttons.allInnerTexts();
  assert.ok(names.length >= 4, names.join(","));

  const box = await bar.boundingBox();
  assert.ok(Math.abs(box.y + box.height - phone.height) <= 1, `bar at the bottom: ${JSON.stringify(box)}`);
  assert.ok(box.height <= 80, `a bar, not a column: ${box.height}`);

  for (const name of names.map((n) => n.trim())) {
    await bar.getByRole("button", { name, exact: true }).click();
    await page.getByRole("heading", { name, exact: true }).first().waitFor();
    if (name === "Logs") await page.getByRole("log").getByText(longWorker).first().waitFor({ timeout: 20_000 });
    await page.waitForTimeout(600);
    const measured = await page.evaluate(overflow);
    assert.ok(measured.page <= 0, `${name}: the page scrolls sideways by ${measured.page}px`);
    assert.ok(measured.main <= 0, `${name}: the main area scrolls sideways by ${measured.main}px`);
    assert.deepEqual(measured.wide, [], `${name}: elements past the right edge`);
    assert.ok(measured.titleWhole, `${name}: the title is on one line`);
    assert.equal(await bar.getByRole("button", { name, exact: true }).getAttribute("aria-current"), "page");
    await page.screenshot({ path: screenshotPath(`phone-${name.toLowerCase()}-390x844.png`) });
  }

  await bar.getByRole("button", { name: "Logs", exact: true }).click();
  const lines = page.getByRole("log").locator(".line");
  assert.ok(await lines.count() > 0);
  const cut = await lines.evaluateAll((all) => all.filter((line) => line.scrollWidth > line.clientWidth).length);
  assert.equal(cut, 0, "log lines wrap");
  assert.deepEqual(errors, []);
  await context.close();
});
