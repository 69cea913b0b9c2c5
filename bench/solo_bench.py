#!/usr/bin/python3
"""solo_bench: Orefold in solo mode under load, end to end.

Starts tools/fakenode (a template of --txcount transactions, a network target
no random share reaches), a release-built orefold in solo mode on it (ZeroMQ
block notifications, a fixed miner difficulty so low that every random share
is valid: each one gets the full check, is answered true and is written to
the database), and tools/stratum-bench with --miners connections. It times
--blocks block changes (from the node's hashblock publish to the clean job at
the first, median and last miner), then the share load, then stops orefold
and checks that every accepted share reached the database.

  bench/solo_bench.py [--build build/release] [--txcount 4000] [--miners 1000]
                      [--blocks 10] [--seconds 10] [--pipeline 8] [--rate 0]
"""
import argparse
import json
import re
import sqlite3
import subprocess
import sys
import tempfile
from pathlib import Path

from orefold_process import MINER_DIFFICULTY, start_orefold, stop

SOURCE = Path(__file__).resolve().parents[1]
USER, PASSWORD = "bench", "bench-secret"
PAYOUT_ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"


def start_fakenode(txcount: int):
    proc = subprocess.Popen(
        ["/usr/bin/python3", str(SOURCE / "tools/fakenode/fakenode.py"), "--txcount", str(txcount),
         "--bits", "1d00ffff", "--rpcuser", USER, "--rpcpassword", PASSWORD],
        stdout=subprocess.PIPE, text=True)
    return proc, json.loads(proc.stdout.readline())


def orefold_config(node: dict) -> dict:
    return {
        "node": {"host": "127.0.0.1", "port": node["rpc_port"], "username": USER,
                 "password": PASSWORD, "useSSL": False,
                 "zmqBlock": "tcp://127.0.0.1:%d" % node["zmq_port"]},
        "mining": {"coin": "btc", "payoutAddress": PAYOUT_ADDRESS, "coinbaseTag": "/bench/"},
        "vardiff": {"minDiff": MINER_DIFFICULTY, "startDiff": MINER_DIFFICULTY,
                    "maxDiff": MINER_DIFFICULTY},
        "miningMode": "solo",
    }


def count_share_rows(database: Path) -> int:
    with sqlite3.connect(database) as db:
        return db.execute("SELECT COUNT(*) FROM shares WHERE accepted = 1").fetchone()[0]


def main(argv) -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=str(SOURCE / "build/release"))
    p.add_argument("--txcount", type=int, default=4000)
    p.add_argument("--miners", type=int, default=1000)
    p.add_argument("--blocks", type=int, default=10)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--pipeline", type=int, default=8)
    p.add_argument("--rate", type=float, default=0)
    p.add_argument("--show-log", action="store_true", help="print orefold's block-change log lines")
    args = p.parse_args(argv)
    build = Path(args.build)

    node_proc, node = start_fakenode(args.txcount)
    with tempfile.TemporaryDirectory(prefix="solo-bench-") as tmp:
        work = Path(tmp)
        orefold, port = start_orefold(build / "src/orefold", work, orefold_config(node))
        try:
            bench = subprocess.run(
                [str(build / "bench/stratum-bench"), "--connect", str(port), "--server-pid",
                 str(orefold.pid), "--node-rpc", str(node["rpc_port"]), "--node-auth",
                 "%s:%s" % (USER, PASSWORD), "--miners", str(args.miners), "--blocks",
                 str(args.blocks), "--seconds", str(args.seconds), "--pipeline",
                 str(args.pipeline), "--rate", str(args.rate)],
                stdout=subprocess.PIPE, text=True, check=True)
            print(bench.stdout, end="")
        finally:
            stop(orefold)
            node_proc.terminate()
            node_proc.wait(timeout=10)
        if args.show_log:
            for line in (work / "logs/orefold.log").read_text().splitlines():
                if re.search(r"zmq hashblock|new block template|broadcast job", line):
                    print(line)
        accepted = int(re.search(r"accepted (\d+)", bench.stdout).group(1))
        rows = count_share_rows(work / "orefold.db")
        print("accepted shares in the database: %d of %d" % (rows, accepted))
        return 0 if rows == accepted else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
