#!/usr/bin/python3
"""soak_hostile: hostile Stratum clients for the soak benchmark, on loopback only.

Keeps --connections clients busy against 127.0.0.1:PORT for --seconds, an equal
share of each kind:

  oversized  sends a line far over the server's line limit, then waits to be dropped
  flood      subscribes, then sends requests as fast as the socket takes them
  slow       authorises and asks for answers it never reads (a tiny receive buffer)
  churn      connects, sends half a request or nothing, and hangs up (some with a reset)
  garbage    sends binary noise without a newline and idles until the server gives up

Every connection comes from a new source address in 127.1.0.0/16, so that the
server's bans of these addresses never touch the good miners on 127.0.0.1.
At the end it prints one JSON line with the connections made per kind.

  bench/soak_hostile.py --port PORT [--seconds 600] [--connections 100]
"""
import argparse
import asyncio
import itertools
import json
import os
import socket
import struct
import sys
import time

KINDS = ("oversized", "flood", "slow", "churn", "garbage")
SUBSCRIBE = b'{"id":1,"method":"mining.subscribe","params":["hostile/1.0"]}\n'


class Sources:
    """Hands out source addresses 127.1.0.1 .. 127.1.255.254 in turn."""

    def __init__(self):
        self._numbers = itertools.cycle(range(1, 65535))

    def next(self) -> str:
        n = next(self._numbers)
        return "127.1.%d.%d" % (n >> 8, n & 0xFF)


async def open_from(port: int, source: str, receive_buffer: int = 0):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.bind((source, 0))
    sock.setblocking(False)
    try:
        await asyncio.get_running_loop().sock_connect(sock, ("127.0.0.1", port))
    except OSError:
        sock.close()
        raise
    return sock


async def drain_until_closed(sock, limit_s: float):
    """Reads and discards until the server closes the connection or the time is up."""
    loop = asyncio.get_running_loop()
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        try:
            data = await asyncio.wait_for(loop.sock_recv(sock, 65536), deadline - time.monotonic())
        except (asyncio.TimeoutError, OSError):
            return
        if not data:
            return


async def send_all(sock, data: bytes, limit_s: float) -> bool:
    try:
        await asyncio.wait_for(asyncio.get_running_loop().sock_sendall(sock, data), limit_s)
        return True
    except (asyncio.TimeoutError, OSError):
        return False


async def oversized(sock, _n):
    await send_all(sock, b'{"id":1,"method":"mining.subscribe","params":["' + b"A" * 64 * 1024, 10)
    await drain_until_closed(sock, 10)


async def flood(sock, _n):
    await send_all(sock, SUBSCRIBE, 5)
    line = b'{"id":2,"method":"mining.extranonce.subscribe","params":[]}\n'
    loop = asyncio.get_running_loop()
    for _ in range(100):
        if not await send_all(sock, line * 50, 2):
            return
        try:
            if await asyncio.wait_for(loop.sock_recv(sock, 65536), 0.01) == b"":
                return
        except asyncio.TimeoutError:
            pass
        except OSError:
            return


async def slow(sock, n):
    # Authorised, so job notifications come too; requests a little under the
    # message limit for two minutes, answers never read.
    authorize = b'{"id":2,"method":"mining.authorize","params":["slow.%d","x"]}\n' % n
    if not await send_all(sock, SUBSCRIBE + authorize, 2):
        return
    for _ in range(4800):
        if not await send_all(sock, SUBSCRIBE, 2):
            return
        await asyncio.sleep(0.025)


async def churn(sock, n):
    if n % 3 == 1:
        await send_all(sock, SUBSCRIBE[:20], 1)
    elif n % 3 == 2:
        # SO_LINGER with a zero timeout: the close sends a reset.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    await asyncio.sleep(0.05)


async def garbage(sock, _n):
    await send_all(sock, os.urandom(512).replace(b"\n", b"\0"), 2)
    await drain_until_closed(sock, 40)


ACTIONS = {"oversized": oversized, "flood": flood, "slow": slow, "churn": churn, "garbage": garbage}
PAUSE_S = {"oversized": 0.5, "flood": 0.5, "slow": 0.5, "churn": 0.1, "garbage": 0.5}


async def worker(kind: str, port: int, deadline: float, sources: Sources, counts: dict):
    action = ACTIONS[kind]
    for n in itertools.count():
        if time.monotonic() >= deadline:
            return
        try:
            sock = await open_from(port, sources.next(), 4096 if kind == "slow" else 0)
        except OSError:
            counts["refused"] += 1
            await asyncio.sleep(0.2)
            continue
        counts[kind] += 1
        try:
            remaining = max(deadline - time.monotonic(), 0.01)
            await asyncio.wait_for(action(sock, n), remaining)
        except (asyncio.TimeoutError, OSError):
            pass
        finally:
            sock.close()
        await asyncio.sleep(PAUSE_S[kind])


async def run(port: int, seconds: float, connections: int) -> dict:
    deadline = time.monotonic() + seconds
    sources = Sources()
    counts = dict.fromkeys(KINDS + ("refused",), 0)
    await asyncio.gather(*(worker(KINDS[i % len(KINDS)], port, deadline, sources, counts)
                           for i in range(connections)))
    return counts


def main(argv) -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--seconds", type=float, default=600)
    p.add_argument("--connections", type=int, default=100)
    args = p.parse_args(argv)
    print(json.dumps(asyncio.run(run(args.port, args.seconds, args.connections))), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
