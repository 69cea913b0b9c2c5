#!/usr/bin/python3
"""soak_bench: Orefold in solo mode under steady load and hostile clients, for minutes.

Starts tools/fakenode and a release-built orefold --headless in solo mode on it
(as solo_bench.py, but with the message-rate and invalid-share limits on, as
shipped), then, for --seconds:
  - stratum-bench with --miners good miners on 127.0.0.1 submitting easy shares
    (all valid and accepted) at --rate shares/s in total, a new block every
    --block-every seconds, and a report per --interval: answers, answer latency
    p99, orefold's resident memory and open files, miners the server dropped;
  - bench/soak_hostile.py with --hostile connections from 127.1.0.0/16
    (oversized lines, floods, slow readers, connect/disconnect churn, noise),
    ending --quiet-end seconds before the shares so their sockets are gone
    when the open files are counted.
Then it stops orefold, checks that every accepted share is a row of orefold.db
and prints the verdicts against the targets. Exit status 1 when one is missed.

  bench/soak_bench.py [--build build/release] [--seconds 600] [--miners 1000]
                      [--rate 1000] [--block-every 10] [--interval 60]
                      [--hostile 100] [--quiet-end 20] [--txcount 4000]
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from orefold_process import start_orefold, stop
from solo_bench import PASSWORD, USER, count_share_rows, orefold_config, start_fakenode

SOURCE = Path(__file__).resolve().parents[1]
SHIPPED_LIMITS = {"maxMsgPerSec": 50, "invalidShareThreshold": 0.5}
MAX_P99_MS = 10
MAX_GROWTH = 0.10


def start_bench(build: Path, port: int, orefold_pid: int, node: dict, args):
    return subprocess.Popen(
        [str(build / "bench/stratum-bench"), "--connect", str(port), "--server-pid",
         str(orefold_pid), "--node-rpc", str(node["rpc_port"]), "--node-auth",
         "%s:%s" % (USER, PASSWORD), "--miners", str(args.miners), "--blocks", "0",
         "--seconds", str(args.seconds), "--rate", str(args.rate), "--block-every",
         str(args.block_every), "--interval", str(args.interval)],
        stdout=subprocess.PIPE, text=True)


def start_hostile(port: int, args):
    return subprocess.Popen(
        ["/usr/bin/python3", str(SOURCE / "bench/soak_hostile.py"), "--port", str(port),
         "--seconds", str(max(args.seconds - args.quiet_end, 1)),
         "--connections", str(args.hostile)],
        stdout=subprocess.PIPE, text=True)


def run_load(build: Path, port: int, orefold_pid: int, node: dict, args):
    """Runs the good miners and, once they are connected, the hostile clients;
    returns stratum-bench's output and the hostile clients' counts."""
    bench = start_bench(build, port, orefold_pid, node, args)
    hostile = None
    lines = []
    try:
        for line in bench.stdout:
            print(line, end="", flush=True)
            lines.append(line)
            if hostile is None and "idle miners" in line:
                hostile = start_hostile(port, args)
        if bench.wait() != 0:
            raise SystemExit("stratum-bench failed")
        counts = json.loads(hostile.communicate(timeout=60)[0]) if hostile else {}
    finally:
        for proc in (bench, hostile):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
    return "".join(lines), counts


def open_files(pid: int) -> list:
    """What each of the process's file descriptors points at ("socket:[inode]", a path, ...)."""
    targets = []
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            targets.append(os.readlink("/proc/%d/fd/%s" % (pid, name)))
        except OSError:
            pass  # closed meanwhile
    return targets


def tcp_ends(pid: int, node: dict) -> dict:
    """Socket inode -> what its TCP connection is: "listening", "node RPC",
    "node ZeroMQ" or "client" (anything else on loopback)."""
    names = {node["rpc_port"]: "node RPC", node["zmq_port"]: "node ZeroMQ"}
    ends = {}
    for row in Path("/proc/%d/net/tcp" % pid).read_text().splitlines()[1:]:
        fields = row.split()
        port = int(fields[2].split(":")[1], 16)
        ends[fields[9]] = "listening" if fields[3] == "0A" else names.get(port, "client")
    return ends


def describe_files(pid: int, node: dict) -> collections.Counter:
    """Orefold's descriptors by kind; TCP sockets by what they connect to."""
    ends = tcp_ends(pid, node)
    kinds = collections.Counter()
    for target in open_files(pid):
        kind, _, rest = target.partition(":")
        inode = rest.strip("[]")
        kinds["socket, " + ends[inode] if kind == "socket" and inode in ends else
              kind if rest else "file"] += 1
    return kinds


def files_after_clients_left(pid: int, node: dict, start: collections.Counter) -> int:
    """Waits up to 15 s for orefold's descriptors to fall back to `start`, prints
    what differs, and returns how many connections to clients are left."""
    deadline = time.monotonic() + 15
    now = describe_files(pid, node)
    while now != start and time.monotonic() < deadline:
        time.sleep(0.5)
        now = describe_files(pid, node)
    print("orefold open files at the start: %d %s" % (sum(start.values()), dict(start)))
    print("orefold open files after every client left: %d %s" % (sum(now.values()), dict(now)))
    return now["socket, client"]


def verdicts(output: str, rows: int, clients_left: int) -> list:
    """(measure, figure, met) for each target."""
    intervals = re.findall(r"p99 ([\d.]+) ms .*resident (\d+) kB", output)
    p99s = [float(p) for p, _ in intervals]
    first_minute_kb = int(intervals[0][1]) if intervals else 0
    end_kb = int(re.search(r"after the shares: (\d+) kB", output).group(1))
    growth = (end_kb - first_minute_kb) / first_minute_kb if first_minute_kb else 1
    files = re.search(r"open files: (\d+) before the miners, (\d+) after the shares with (\d+) "
                      r"miners connected; miners disconnected by the server: (\d+)", output)
    before, after, connected, dropped = (int(g) for g in files.groups())
    accepted = int(re.search(r"accepted (\d+) rejected \d+ in", output).group(1))
    return [
        ("resident memory after the first interval -> end",
         "%d kB -> %d kB (%+.1f %%)" % (first_minute_kb, end_kb, 100 * growth), growth < MAX_GROWTH),
        ("open files: start + open connections = end",
         "%d + %d = %d (end %d)" % (before, connected, before + connected, after),
         after == before + connected),
        ("client sockets left open after every client left", str(clients_left), clients_left == 0),
        ("good miners disconnected", str(dropped), dropped == 0),
        ("answer latency p99 per interval (worst)",
         "%.2f ms" % max(p99s, default=0), bool(p99s) and max(p99s) < MAX_P99_MS),
        ("accepted shares in orefold.db", "%d of %d" % (rows, accepted), rows == accepted),
    ]


# Options and their defaults; each option's type is its default's.
DEFAULTS = {"build": str(SOURCE / "build/release"), "seconds": 600.0, "miners": 1000,
            "rate": 1000.0, "block-every": 10.0, "interval": 60.0, "hostile": 100,
            "quiet-end": 20.0, "txcount": 4000}


def main(argv) -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name, default in DEFAULTS.items():
        p.add_argument("--" + name, type=type(default), default=default)
    args = p.parse_args(argv)
    build = Path(args.build)

    node_proc, node = start_fakenode(args.txcount)
    with tempfile.TemporaryDirectory(prefix="soak-bench-") as tmp:
        work = Path(tmp)
        orefold, port = start_orefold(build / "src/orefold", work, orefold_config(node),
                                      SHIPPED_LIMITS)
        try:
            start = describe_files(orefold.pid, node)
            output, counts = run_load(build, port, orefold.pid, node, args)
            clients_left = files_after_clients_left(orefold.pid, node, start)
        finally:
            stop(orefold)
            node_proc.terminate()
            node_proc.wait(timeout=10)
        print("orefold exit status after SIGTERM: %d" % orefold.returncode)
        print("hostile connections made: %s" % json.dumps(counts))
        results = verdicts(output, count_share_rows(work / "orefold.db"), clients_left)
    for measure, figure, met in results:
        print("%-50s %-36s %s" % (measure, figure, "met" if met else "MISSED"))
    return 0 if all(met for _, _, met in results) and orefold.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
