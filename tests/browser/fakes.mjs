// Simulators the settings and miners browser tests add to the stack: a Stratum
// pool (tools/fakepool) and management-API devices (tools/fakeaxeos), all on
// loopback. Each prints one JSON line when ready; stop() ends it.
import { readFileSync, mkdtempSync, existsSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { Child, sleep, sourceDir } from "./harness.mjs";

const python = "/usr/bin/python3";

// One JSON command on the pool's control port, one JSON answer.
function control(port, command) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    let text = "";
    socket.setEncoding("utf8");
    socket.on("connect", () => socket.write(`${JSON.stringify(command)}\n`));
    socket.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) {
        socket.end();
        resolve(JSON.parse(text.slice(0, end)));
      }
    });
    socket.on("error", reject);
  });
}

export async function startFakePool(...args) {
  const child = new Child(python, [path.join(sourceDir, "tools/fakepool/fakepool.py"), "--port", "0", "--control-port", "0", ...args]);
  const ready = JSON.parse(await child.nextLine());
  return {
    port: ready.port,
    url: `stratum+tcp://127.0.0.1:${ready.port}`,
    stats: () => control(ready.control_port, { cmd: "stats" }),
    stop: () => child.stop(),
  };
}

// Devices on 127.0.0.2 and up; `record()` reads what they were asked.
export async function startFakeAxeos(devices) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orefold-axeos-"));
  const recordFile = path.join(dir, "record.json");
  const args = [path.join(sourceDir, "tools/fakeaxeos/fakeaxeos.py"), "--port", "0", "--record", recordFile];
  for (const device of devices) args.push("--device", JSON.stringify(device));
  const child = new Child(python, args);
  const ready = JSON.parse(await child.nextLine());
  return {
    port: ready.port,
    record: () => (existsSync(recordFile) ? JSON.parse(readFileSync(recordFile, "utf8")) : { patches: [] }),
    stop: () => child.stop(),
  };
}

export async function eventually(check, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`not in time: ${check}`);
    await sleep(200);
  }
}
