#!/usr/bin/python3
"""fakenode: a regtest-style full node simulator for tests, on loopback only.

Prints one JSON line {"rpc_port": N, "zmq_port": N, "pid": N} on stdout when
ready, then serves until SIGTERM or SIGINT. See README.md.
"""

import argparse
import json
import os
import signal
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import zmq  # noqa: E402  (Debian's python3-zmq)

from chain import Chain, Options  # noqa: E402
from rpc import Faults, NodeService, RpcServer, make_handler  # noqa: E402

HOST = "127.0.0.1"


class Publisher:
    """ZeroMQ PUB socket sending "hashblock" messages. Thread-safe."""

    def __init__(self, port: int):
        self.context = zmq.Context()
        self.lock = threading.Lock()
        self.sequence = 0
        self.last_publish_ns = 0
        self.socket = None
        self.silenced = 0  # publishes still to drop (a node whose notification is lost)
        self.port = self._bind(port)

    def _bind(self, port: int) -> int:
        self.socket = self.context.socket(zmq.PUB)
        self.socket.setsockopt(zmq.LINGER, 0)
        if port == 0:
            return self.socket.bind_to_random_port("tcp://" + HOST)
        self.socket.bind("tcp://%s:%d" % (HOST, port))
        return port

    def publish_block(self, block_hash_internal: bytes):
        # Nodes send the hash in display order (the bytes reversed).
        frames = [b"hashblock", block_hash_internal[::-1], struct.pack("<I", self.sequence)]
        with self.lock:
            self.sequence += 1
            self.last_publish_ns = time.time_ns()
            if self.silenced > 0:
                self.silenced -= 1
            elif self.socket is not None:
                self.socket.send_multipart(frames)

    def silence(self, count: int):
        with self.lock:
            self.silenced = max(count, 0)

    def restart_async(self, down_seconds: float):
        """Closes the socket, stays away for a while, then binds the same port again."""
        with self.lock:
            if self.socket is not None:
                self.socket.close()
                self.socket = None
        timer = threading.Timer(down_seconds, self._rebind)
        timer.daemon = True
        timer.start()

    def _rebind(self):
        with self.lock:
            if self.socket is None and not self.context.closed:
                self._bind(self.port)

    def close(self):
        with self.lock:
            if self.socket is not None:
                self.socket.close()
                self.socket = None
            self.context.term()


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rpc-port", type=int, default=0, help="RPC port on 127.0.0.1 (0: pick a free one)")
    p.add_argument("--zmq-port", type=int, default=0, help="hashblock publisher port (0: pick one)")
    p.add_argument("--no-zmq", action="store_true", help="run without the ZeroMQ publisher")
    p.add_argument("--rpcuser", default="user")
    p.add_argument("--rpcpassword", default="pass")
    p.add_argument("--txcount", type=int, default=20, help="mempool transactions per template")
    p.add_argument("--bits", default="207fffff", help="compact target of every block, 8 hex digits")
    p.add_argument("--height", type=int, default=200, help="height of the starting tip")
    p.add_argument("--no-segwit", action="store_true", help="legacy transactions, no witness commitment")
    p.add_argument("--seed", type=int, default=1, help="seed of the transaction generator")
    p.add_argument("--chain", default="regtest", help='"chain" reported by the info methods')
    p.add_argument("--miner-fund-script", default="", help="hex script of a mandatory coinbase output")
    p.add_argument("--miner-fund-minimum", type=int, default=0, help="its minimum value")
    p.add_argument("--multi-algo", action="store_true", help="per-algorithm tables in getmininginfo")
    return p.parse_args(argv)


def build_options(args) -> Options:
    return Options(
        bits=int(args.bits, 16),
        txcount=args.txcount,
        start_height=args.height,
        segwit=not args.no_segwit,
        seed=args.seed,
        chain_name=args.chain,
        miner_fund_script=bytes.fromhex(args.miner_fund_script),
        miner_fund_minimum=args.miner_fund_minimum,
        multi_algo=args.multi_algo,
    )


def main(argv) -> int:
    args = parse_args(argv)
    publisher = None if args.no_zmq else Publisher(args.zmq_port)
    chain = Chain(build_options(args), publisher.publish_block if publisher else None)
    stopping = threading.Event()
    service = NodeService(chain, publisher, Faults())
    server = RpcServer((HOST, args.rpc_port), make_handler(service, args.rpcuser, args.rpcpassword, stopping))

    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stopping.set())
    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    serving.start()

    ports = {"rpc_port": server.server_address[1], "zmq_port": publisher.port if publisher else 0, "pid": os.getpid()}
    print(json.dumps(ports), flush=True)

    while not stopping.wait(0.2):
        pass
    server.shutdown()
    server.server_close()
    if publisher:
        publisher.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
