// Figures of the page, printed and not asserted: the gzipped script bundle,
// the Dashboard's first render after navigation, and the page's CPU while
// idle with the globe turning.
import { test } from "node:test";
import { gzipSync } from "node:zlib";
import { openPage, sleep, useOrefoldAndBrowser } from "./harness.mjs";

const env = useOrefoldAndBrowser();

test("page figures", async () => {
  const { page, context } = await openPage(env.browser, env.stack.url);
  await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();

  const scripts = await page.evaluate(() => [...document.scripts].map((s) => s.src).filter(Boolean));
  for (const src of scripts) {
    const body = Buffer.from(await (await fetch(src)).arrayBuffer());
    console.log(`figure: script ${new URL(src).pathname}: ${(body.length / 1024).toFixed(1)} KB, gzipped ${(gzipSync(body).length / 1024).toFixed(1)} KB`);
  }
  const paint = await page.evaluate(() => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? -1);
  console.log(`figure: first contentful paint after load: ${paint.toFixed(0)} ms`);

  const renders = [];
  for (let i = 0; i < 5; i++) {
    await page.getByRole("button", { name: "Logs", exact: true }).click();
    await page.getByRole("heading", { name: "Logs", exact: true }).waitFor();
    // Measured inside the page: from the click to the frame after the cards exist.
    renders.push(
      await page.evaluate(async () => {
        const start = performance.now();
        const button = [...document.querySelectorAll("nav button")].find((b) => b.textContent?.includes("Dashboard"));
        button?.dispatchEvent(new MouseEvent("click", { bubbles: true }));
        while (!document.querySelector('[data-label="Total Hashrate"]')) await new Promise((r) => setTimeout(r, 1));
        await new Promise((r) => requestAnimationFrame(() => r(undefined)));
        return performance.now() - start;
      }),
    );
  }
  console.log(`figure: Dashboard render after navigation: ${renders.map((ms) => ms.toFixed(0)).join(", ")} ms`);

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const before = await metric();
  const seconds = 10;
  await sleep(seconds * 1000);
  const after = await metric();
  const task = after.TaskDuration - before.TaskDuration;
  const script = after.ScriptDuration - before.ScriptDuration;
  const elapsed = after.Timestamp - before.Timestamp;
  console.log(
    `figure: idle page with the globe turning: main thread busy ${((100 * task) / elapsed).toFixed(2)} % ` +
      `(scripts ${((100 * script) / elapsed).toFixed(2)} %) of one core over ${elapsed.toFixed(1)} s`,
  );
  await context.close();
});
