#!/usr/bin/python3
"""fakepool: a Stratum v1 pool simulator for tests, on loopback only.

Prints one JSON line {"port": N, "control_port": N, "pid": N} on stdout when
ready, then serves until SIGTERM or SIGINT. See README.md.
"""

import argparse
import json
import os
import re
import signal
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control  # noqa: E402
from pool import Pool  # noqa: E402

HOST = "127.0.0.1"


def hex_bytes(text: str) -> str:
    if not re.fullmatch(r"(?:[0-9a-fA-F]{2})*", text):
        raise argparse.ArgumentTypeError("expected hex bytes")
    return text.lower()


def mask(text: str) -> str:
    if not re.fullmatch(r"[0-9a-fA-F]{1,8}", text):
        raise argparse.ArgumentTypeError("expected up to 8 hex digits")
    return text


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0, help="Stratum port on 127.0.0.1 (0: pick a free one)")
    p.add_argument("--control-port", type=int, default=0, help="control port (0: pick a free one)")
    p.add_argument("--extranonce1", type=hex_bytes, default=os.urandom(4).hex(),
                   help="extranonce1 of the first connection (default: 4 random bytes)")
    p.add_argument("--extranonce2-size", type=int, default=8, choices=range(0, 33), metavar="0..32")
    p.add_argument("--version-mask", type=mask, default="1fffe000", help="bits miners may roll (hex)")
    p.add_argument("--no-version-rolling", action="store_true", help="refuse version rolling")
    p.add_argument("--difficulty", type=float, default=1.0, help="share difficulty")
    p.add_argument("--workers", default="", help="comma-separated accepted workers (default: all)")
    p.add_argument("--txcount", type=int, default=3, help="made-up transactions per job")
    return p.parse_args(argv)


def listen(port: int) -> socket.socket:
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((HOST, port))
    sock.listen(128)
    return sock


def accept_miners(pool: Pool, listener: socket.socket):
    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        pool.accept(sock)


def close_listener(sock: socket.socket):
    try:
        sock.shutdown(socket.SHUT_RDWR)  # wakes the thread blocked in accept()
    except OSError:
        pass
    sock.close()


def main(argv) -> int:
    args = parse_args(argv)
    pool = Pool(args)
    stratum, control_listener = listen(args.port), listen(args.control_port)
    stopping = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stopping.set())
    threading.Thread(target=accept_miners, args=(pool, stratum), daemon=True).start()
    threading.Thread(target=control.serve, args=(pool, control_listener), daemon=True).start()

    ports = {"port": stratum.getsockname()[1], "control_port": control_listener.getsockname()[1], "pid": os.getpid()}
    print(json.dumps(ports), flush=True)

    while not stopping.wait(0.2):
        pass
    for listener in (stratum, control_listener):
        close_listener(listener)
    pool.drop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
