// The page's own cost with a busy fleet, printed and not asserted: ten test
// miners at about one share a second each, the Dashboard open (globe, share
// bars, cards), and Chromium's main-thread task time over 10 s; then the same
// with the page hidden, when nothing should be drawn.
import { test } from "node:test";
import { openPage, sleep, useOrefoldAndBrowser } from "./harness.mjs";

const payoutAddress = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
// The share difficulty held at its floor, so that the test miners keep their pace.
const env = useOrefoldAndBrowser({
  config: (nodePort, stratumPort) => ({
    node: { host: "127.0.0.1", port: nodePort, username: "e2e", password: "e2e-secret", useSSL: false },
    stratum: { port: stratumPort, autoStart: true },
    mining: { coin: "btc", payoutAddress },
    vardiff: { minDiff: 1e-6, startDiff: 1e-6, maxDiff: 1e-6 },
    miningMode: "solo",
  }),
});
const minerCount = 10;
const seconds = 10;

// Each miner sends a share about once a second until `stop` is set.
function shareEverySecond(miner, index, state) {
  return (async () => {
    await sleep((index * 1000) / minerCount); // spread over the second
    while (!state.stop) {
      const next = Date.now() + 1000;
      await miner.command("share");
      state.shares++;
      await sleep(Math.max(0, next - Date.now()));
    }
  })();
}

async function busyShare(cdp) {
  const metric = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const before = await metric();
  await sleep(seconds * 1000);
  const after = await metric();
  const elapsed = after.Timestamp - before.Timestamp;
  return {
    task: (100 * (after.TaskDuration - before.TaskDuration)) / elapsed,
    script: (100 * (after.ScriptDuration - before.ScriptDuration)) / elapsed,
    elapsed,
  };
}

test("main thread busy share on the Dashboard with ten miners at one share a second", async () => {
  const miners = [];
  for (let i = 0; i < minerCount; i++) miners.push(await env.stack.miner(`rig-${i}`));
  const { page, context } = await openPage(env.browser, env.stack.url);
  await page.getByRole("heading", { name: "Dashboard", exact: true }).waitFor();
  const state = { stop: false, shares: 0 };
  const senders = miners.map((miner, i) => shareEverySecond(miner, i, state));
  await sleep(5000); // the fleet reaches its pace and the page its steady state

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const startShares = state.shares;
  const shown = await busyShare(cdp);
  const rate = (state.shares - startShares) / shown.elapsed;
  console.log(
    `figure: Dashboard with ${minerCount} miners at ${rate.toFixed(1)} shares/s: main thread busy ` +
      `${shown.task.toFixed(2)} % (scripts ${shown.script.toFixed(2)} %) of one core over ${shown.elapsed.toFixed(1)} s`,
  );

  // Hidden, as a minimised window or a background tab is.
  await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
  await page.evaluate(() => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  const hidden = await busyShare(cdp);
  console.log(
    `figure: the same page hidden: main thread busy ${hidden.task.toFixed(2)} % ` +
      `(scripts ${hidden.script.toFixed(2)} %) of one core over ${hidden.elapsed.toFixed(1)} s`,
  );

  state.stop = true;
  await Promise.all(senders);
  await context.close();
  for (const miner of miners) await miner.stop();
});
