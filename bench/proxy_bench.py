#!/usr/bin/python3
"""proxy_bench: Orefold in proxy mode (one shared pool connection) under load, end to end.

Starts stratum-bench-pool (tools/stratum-bench: a pool that answers every
submit with true at once and costs about a microsecond per share; extranonce1
0a0b0c0d, extranonce2 size 8, version rolling, difficulty 1e-10 so that every
random share is valid and meets the pool's difficulty), a release-built
orefold --headless in proxy mode on it (proxy.url and proxy.workerName, no
split, no pass-through: each miner gets a 2-byte slice of the pool's
extranonce2), and stratum-bench --connect with --miners connections, twice:

  1. --jobs new pool jobs, each timed from the pool's write of mining.notify
     to its arrival at the first, median and last miner; then the pipelined
     share load (--pipeline in flight per miner): validated and forwarded
     shares per second;
  2. the paced share load at --rate shares/s: the answer latency.

Each run reports Orefold's CPU time per answered share and, apart, the pool's
CPU time per received share, and checks that the pool received every share
Orefold accepted (all of them are forwarded). At the end orefold is stopped
and, at log level info, the pool verdicts that its log kept are counted (the log drops lines
rather than slow the shares down, so this is a figure, not a check).

With --fakepool-rate R a third run puts orefold in front of tools/fakepool
(which checks every share: coinbase, merkle root, proof of work, duplicates)
at R shares/s, and reads fakepool's accepted, rejected and overlap counts and
its CPU time.

With --hook-delay S the paced run is made twice more, without and with every
notification kind sent to a webhook and an ntfy topic on tools/fakehook that
answers after S seconds (time limits of the notifications --notify-time-scale
times shorter, 600 by default, so that best-share and offline events keep the
sender busy): the share answers' p99 side by side.

  bench/proxy_bench.py [--build build/release] [--miners 1000] [--jobs 10]
                       [--seconds 10] [--pipeline 8] [--rate 5000]
                       [--log-level info] [--fakepool-rate 0] [--hook-delay 0]
                       [--notify-time-scale 600]
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

from orefold_process import MINER_DIFFICULTY, cpu_seconds, start_orefold, stop

SOURCE = Path(__file__).resolve().parents[1]


def proxy_config(pool_port: int, log_level: str) -> dict:
    return {
        "proxy": {"url": "stratum+tcp://127.0.0.1:%d" % pool_port, "workerName": "bench",
                  "password": "x", "passThrough": False},
        "mining": {"coin": "btc"},
        "vardiff": {"minDiff": MINER_DIFFICULTY, "startDiff": MINER_DIFFICULTY,
                    "maxDiff": MINER_DIFFICULTY},
        "app": {"logLevel": log_level},
        "miningMode": "proxy",
    }


def start_pool(command: list):
    """A pool process that prints its ports as one JSON line when ready."""
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    return proc, json.loads(proc.stdout.readline())


def control(port: int, command: dict) -> dict:
    with socket.create_connection(("127.0.0.1", port)) as s, s.makefile("rw") as f:
        f.write(json.dumps(command) + "\n")
        f.flush()
        return json.loads(f.readline())


def run_bench(build: Path, port: int, orefold_pid: int, args: list) -> str:
    bench = subprocess.run(
        [str(build / "bench/stratum-bench"), "--connect", str(port), "--server-pid",
         str(orefold_pid)] + [str(a) for a in args],
        stdout=subprocess.PIPE, text=True, check=True)
    print(bench.stdout, end="")
    return bench.stdout


def pool_received_all(output: str) -> bool:
    received, accepted = re.search(r"pool received (\d+) of (\d+)", output).groups()
    return received == accepted


def count_verdicts(logs: Path) -> tuple:
    """Verdict lines and the lines the log dropped, over the log and its rotated files."""
    verdicts = dropped = 0
    for log in [logs / "orefold.log"] + [logs / ("orefold.log.%d" % i) for i in range(1, 6)]:
        if not log.exists():
            continue
        for line in log.read_text().splitlines():
            if "[SHARE-FWD]" in line and " ACCEPTED " in line:
                verdicts += 1
            elif match := re.search(r"(\d+) log lines dropped", line):
                dropped += int(match.group(1))
    return verdicts, dropped


def answering_pool_runs(args, build: Path) -> bool:
    pool, ports = start_pool([str(build / "bench/stratum-bench-pool")])
    ok = True
    with tempfile.TemporaryDirectory(prefix="proxy-bench-") as tmp:
        work = Path(tmp)
        orefold, port = start_orefold(build / "src/orefold", work,
                                      proxy_config(ports["port"], args.log_level))
        accepted = 0
        try:
            common = ["--miners", args.miners, "--pool-control", ports["control_port"],
                      "--seconds", args.seconds]
            print("== job relay and pipelined shares (%d in flight per miner)" % args.pipeline)
            out = run_bench(build, port, orefold.pid,
                            common + ["--jobs", args.jobs, "--pipeline", args.pipeline])
            ok &= pool_received_all(out)
            accepted += int(re.search(r"accepted (\d+)", out).group(1))
            print("== paced shares, %g shares/s offered" % args.rate)
            out = run_bench(build, port, orefold.pid, common + ["--jobs", 0, "--rate", args.rate])
            ok &= pool_received_all(out)
            accepted += int(re.search(r"accepted (\d+)", out).group(1))
        finally:
            stop(orefold)
            pool.terminate()
            pool.wait(timeout=10)
        if args.log_level == "info":
            # The log drops lines rather than slow the shares, and keeps five rotated files:
            # the pool's own count above is the check; these lines only say what the log kept.
            verdicts, dropped = count_verdicts(work / "logs")
            print("pool verdicts (accepted) in orefold's log: %d of %d; the log dropped %d lines"
                  % (verdicts, accepted, dropped))
    return ok


def paced_p99(args, build: Path, notify: dict = None) -> float:
    """The paced run alone, optionally with notifications on; returns the answers' p99 in ms."""
    pool, ports = start_pool([str(build / "bench/stratum-bench-pool")])
    config = proxy_config(ports["port"], args.log_level)
    if notify:
        config["notify"] = notify
    with tempfile.TemporaryDirectory(prefix="proxy-bench-hook-") as tmp:
        orefold, port = start_orefold(build / "src/orefold", Path(tmp), config)
        try:
            out = run_bench(build, port, orefold.pid,
                            ["--miners", args.miners, "--pool-control", ports["control_port"],
                             "--seconds", args.seconds, "--jobs", 0, "--rate", args.rate])
        finally:
            stop(orefold)
            pool.terminate()
            pool.wait(timeout=10)
    return float(re.search(r"answer latency: p50 [\d.]+ ms, p99 ([\d.]+) ms", out).group(1))


def slow_hook_run(args, build: Path) -> None:
    hook, ready = start_pool(["/usr/bin/python3", str(SOURCE / "tools/fakehook/fakehook.py")])
    notify = {"webhook": {"enabled": True, "url": ready["url"] + "/webhook"},
              "ntfy": {"enabled": True, "url": ready["url"] + "/ntfy/bench"}}
    figures = {}
    try:
        print("== paced shares, notifications off")
        figures["off"] = paced_p99(args, build)
        os.environ["OREFOLD_NOTIFY_TIME_SCALE"] = str(args.notify_time_scale)
        try:
            for name, delay in (("a prompt receiver", 0), ("a receiver that answers after %g s" % args.hook_delay, args.hook_delay)):
                urllib.request.urlopen(urllib.request.Request(
                    "%s/control/delay/%g" % (ready["url"], delay), method="POST")).read()
                print("== paced shares, every event to %s" % name)
                figures[name] = paced_p99(args, build, notify)
        finally:
            del os.environ["OREFOLD_NOTIFY_TIME_SCALE"]
        received = len(json.loads(urllib.request.urlopen(ready["url"] + "/requests").read()))
    finally:
        hook.terminate()
        hook.wait(timeout=10)
    print("answer p99: " + ", ".join("%.3f ms with %s" % (p99, name) if name != "off" else
                                     "%.3f ms without notifications" % p99
                                     for name, p99 in figures.items())
          + " (%d requests reached the receiver)" % received)


def fakepool_run(args, build: Path) -> bool:
    pool, ports = start_pool(["/usr/bin/python3", str(SOURCE / "tools/fakepool/fakepool.py"),
                              "--difficulty", str(MINER_DIFFICULTY), "--txcount", "12"])
    with tempfile.TemporaryDirectory(prefix="proxy-bench-") as tmp:
        orefold, port = start_orefold(build / "src/orefold", Path(tmp),
                                      proxy_config(ports["port"], args.log_level))
        try:
            print("== tools/fakepool (every share checked), %g shares/s offered" % args.fakepool_rate)
            pool_cpu = cpu_seconds(pool.pid)
            out = run_bench(build, port, orefold.pid,
                            ["--miners", args.miners, "--seconds", args.seconds,
                             "--rate", args.fakepool_rate])
            accepted = int(re.search(r"accepted (\d+)", out).group(1))
            stats = control(ports["control_port"], {"cmd": "stats"})
            for _ in range(100):  # forwarding is asynchronous
                if stats["accepted"] + stats["rejected"] >= accepted:
                    break
                time.sleep(0.05)
                stats = control(ports["control_port"], {"cmd": "stats"})
            pool_cpu = cpu_seconds(pool.pid) - pool_cpu
        finally:
            stop(orefold)
            pool.terminate()
            pool.wait(timeout=10)
    checked = stats["accepted"] + stats["rejected"]
    print("fakepool: accepted %d rejected %d overlaps %d, CPU %.2f s: %.0f us per checked share"
          % (stats["accepted"], stats["rejected"], stats["overlaps"], pool_cpu,
             pool_cpu * 1e6 / max(checked, 1)))
    return stats["accepted"] == accepted and stats["rejected"] == 0 and stats["overlaps"] == 0


def main(argv) -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=str(SOURCE / "build/release"))
    p.add_argument("--miners", type=int, default=1000)
    p.add_argument("--jobs", type=int, default=10)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--pipeline", type=int, default=8)
    p.add_argument("--rate", type=float, default=5000)
    p.add_argument("--log-level", default="info", choices=["debug", "info", "warn", "error"])
    p.add_argument("--fakepool-rate", type=float, default=0)
    p.add_argument("--hook-delay", type=float, default=0)
    p.add_argument("--notify-time-scale", type=float, default=600)
    args = p.parse_args(argv)
    build = Path(args.build)
    ok = answering_pool_runs(args, build)
    if args.fakepool_rate > 0:
        ok &= fakepool_run(args, build)
    if args.hook_delay > 0:
        slow_hook_run(args, build)
    print("every accepted share reached the pool" if ok else "SHARES MISSING at the pool")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
