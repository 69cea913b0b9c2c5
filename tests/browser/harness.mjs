// Browser-test fixture: the real orefold binary headless, tools/fakenode as its
// node and test miners (miner.py) on loopback, and Debian's chromium driven by
// playwright-core. Every request the page makes to anything but 127.0.0.1 is
// recorded and refused; console errors and page errors are collected.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.OREFOLD_SOURCE_DIR ?? path.resolve(here, "../..");
export const artifactDir = process.env.OREFOLD_BROWSER_ARTIFACTS ?? path.join(sourceDir, "build/dev/browser");
const requireFromPage = createRequire(path.join(sourceDir, "frontend", "package.json"));
const { chromium } = requireFromPage("playwright-core");

const chromiumPath = process.env.OREFOLD_CHROMIUM ?? "/usr/bin/chromium";
const python = "/usr/bin/python3";
const payoutAddress = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"; // BIP173 example
const networkBits = "1f00ffff"; // easy enough that a test miner finds a block at will

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A child process whose stdout is read line by line.
export class Child {
  constructor(command, args, options = {}) {
    this.proc = spawn(command, args, { stdio: ["pipe", "pipe", "pipe"], ...options });
    this.lines = [];
    this.waiters = [];
    this.stderr = "";
    let partial = "";
    this.proc.stdout.setEncoding("utf8");
    this.proc.stdout.on("data", (chunk) => {
      partial += chunk;
      let end;
      while ((end = partial.indexOf("\n")) >= 0) {
        this.lines.push(partial.slice(0, end));
        partial = partial.slice(end + 1);
      }
      this.wake();
    });
    this.proc.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.proc.on("exit", () => this.wake());
  }

  wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }

  // The next stdout line, waiting at most `timeoutMs`.
  async nextLine(timeoutMs = 30_000) {
    const deadline = Date.now() + timeoutMs;
    while (this.lines.length === 0) {
      if (this.proc.exitCode !== null) throw new Error(`process ended: ${this.stderr.slice(-2000)}`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error("no line in time");
      await new Promise((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, Math.min(left, 200));
      });
    }
    return this.lines.shift();
  }

  async lineMatching(pattern, timeoutMs = 30_000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const match = pattern.exec(await this.nextLine(Math.max(1, deadline - Date.now())));
      if (match) return match;
    }
  }

  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return;
    const ended = new Promise((resolve) => this.proc.once("exit", resolve));
    this.proc.kill("SIGTERM");
    const timer = setTimeout(() => this.proc.kill("SIGKILL"), 10_000);
    await ended;
    clearTimeout(timer);
  }
}

// One test miner connected to the stratum port.
class TestMiner extends Child {
  constructor(port, worker, source) {
    super(python, [path.join(here, "miner.py"), String(port), worker, ...(source ? [source] : [])]);
  }

  async command(text) {
    this.proc.stdin.write(`${text}\n`);
    const answer = await this.nextLine(60_000);
    if (answer !== "ok") throw new Error(`miner ${text}: ${answer}`);
  }

  async stop() {
    if (this.proc.exitCode === null) this.proc.stdin.write("quit\n");
    await super.stop();
  }
}

export function soloConfig(nodePort, stratumPort) {
  return JSON.stringify({
    node: { host: "127.0.0.1", port: nodePort, username: "e2e", password: "e2e-secret", useSSL: false },
    stratum: { port: stratumPort, autoStart: true },
    mining: { coin: "btc", payoutAddress, coinbaseTag: "/browser/" },
    vardiff: { minDiff: 1e-6, startDiff: 1e-6 },
    miningMode: "solo",
  });
}

// orefold (headless, solo mode) with fakenode. `url` is the page address with its token.
// `options.config(nodePort, stratumPort)` replaces the solo configuration and
// `options.env` adds environment variables; `options.stratumStarts` false
// for a configuration that does not start mining by itself.
export async function startOrefold(options = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orefold-browser-"));
  const children = [];
  const node = new Child(python, [
    path.join(sourceDir, "tools/fakenode/fakenode.py"),
    "--rpc-port", "0", "--zmq-port", "0", "--rpcuser", "e2e", "--rpcpassword", "e2e-secret",
    "--bits", networkBits,
  ]);
  children.push(node);
  const nodePorts = JSON.parse(await node.nextLine());
  const stratumPort = await freePort();
  const configFile = path.join(dir, "cfg", "config.json");
  mkdirSync(path.dirname(configFile), { recursive: true });
  const makeConfig = options.config ?? ((rpc, stratum) => JSON.parse(soloConfig(rpc, stratum)));
  writeFileSync(configFile, JSON.stringify(makeConfig(nodePorts.rpc_port, stratumPort)));
  const orefold = new Child(process.env.OREFOLD_BIN ?? path.join(sourceDir, "build/dev/src/orefold"), ["--headless"], {
    env: {
      ...process.env,
      OREFOLD_CONFIG_FILE: configFile,
      OREFOLD_DATA_DIR: path.join(dir, "data"),
      OREFOLD_LISTEN_HOST: "127.0.0.1",
      OREFOLD_UI_PORT: "0",
      OREFOLD_RUNTIME_DIR: path.join(dir, "run"),  // its own single-instance lock
      ...options.env,
    },
  });
  children.push(orefold);
  const [, url] = await orefold.lineMatching(/Open the page at (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64})$/);
  const logFile = path.join(dir, "data", "logs", "orefold.log");
  const stack = {
    url,
    stratumPort,
    nodePort: nodePorts.rpc_port,
    // Calls an operation of the program the way the page does.
    async call(op, ...args) {
      const token = new URL(url).hash.replace("#token=", "");
      const answer = await fetch(`${new URL(url).origin}/api/${op}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify(args),
      });
      const body = await answer.json();
      if (body.error !== undefined) throw new Error(`${op}: ${body.error}`);
      return body.result;
    },
    origin: new URL(url).origin,
    log: () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : ""),
    async waitForLog(needle, timeoutMs = 20_000) {
      const deadline = Date.now() + timeoutMs;
      while (!stack.log().includes(needle)) {
        if (Date.now() > deadline) throw new Error(`no "${needle}" in the log`);
        await sleep(100);
      }
    },
    // `source`: the loopback address the miner connects from (a fake device's).
    async miner(worker, source) {
      const miner = new TestMiner(stratumPort, worker, source);
      children.push(miner);
      const greeting = await miner.nextLine(30_000); // "ok" once authorised with a job
      if (greeting !== "ok") throw new Error(`miner ${worker}: ${greeting}`);
      return miner;
    },
    async stop() {
      for (const child of children.reverse()) await child.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
  if (options.stratumStarts !== false) await stack.waitForLog("stratum server started");
  return stack;
}

const browserArgs = [
  "--no-sandbox",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-default-apps",
  "--disable-sync",
  "--no-first-run",
  "--metrics-recording-only",
  // Anything not on loopback goes to a closed port and never leaves the machine.
  "--proxy-server=http://127.0.0.1:9",
];

// `hosts`: the loopback addresses the browser may reach (a test's stand-in for the LAN as well).
export async function launchBrowser(hosts = ["127.0.0.1"]) {
  const rules = `--host-resolver-rules=MAP * ~NOTFOUND${hosts.map((host) => ` , EXCLUDE ${host}`).join("")}`;
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: [...browserArgs, rules] });
}

// A page in its own context; `errors` collects console errors and page errors,
// `foreign` every request to an address other than 127.0.0.1 (refused).
export async function openPage(browser, url, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport });
  const errors = [];
  const foreign = [];
  await context.route("**/*", (route) => {
    const target = new URL(route.request().url());
    if (target.protocol === "data:" || target.hostname === "127.0.0.1") return route.continue();
    foreign.push(route.request().url());
    return route.abort();
  });
  const page = await context.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(`${message.text()} (${message.location().url})`);
  });
  page.on("pageerror", (fault) => errors.push(String(fault)));
  if (url) await page.goto(url);
  return { context, page, errors, foreign };
}

export function screenshotPath(name) {
  mkdirSync(artifactDir, { recursive: true });
  return path.join(artifactDir, name);
}

// Starts orefold and a browser before a file's tests and stops both after them;
// the returned object holds them as `stack` and `browser`.
export function useOrefoldAndBrowser(options = {}) {
  const env = {};
  before(async () => {
    env.stack = await startOrefold(options);
    env.browser = await launchBrowser(options.browserHosts);
  });
  after(async () => {
    await env.browser?.close();
    await env.stack?.stop();
  });
  return env;
}
