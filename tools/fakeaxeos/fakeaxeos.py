#!/usr/bin/python3
"""fakeaxeos: simulated mining devices answering the device HTTP API, each on
its own loopback address (127.0.0.2 and up) and one shared port.

Prints one JSON line {"port": N, "pid": N, "ips": [...]} on stdout when ready,
then serves until SIGTERM or SIGINT. See README.md.
"""

import argparse
import ipaddress
import json
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from device import FAULTS, Device, DeviceServer  # noqa: E402
from record import Record  # noqa: E402

BIND_ATTEMPTS = 20


def loopback(text: str) -> str:
    address = ipaddress.IPv4Address(text)
    if not address.is_loopback:
        raise argparse.ArgumentTypeError(f"{text} is not a loopback address")
    return text


def device_spec(text: str) -> dict:
    spec = json.loads(text) if text.lstrip().startswith("{") else {"ip": text}
    spec["ip"] = loopback(spec["ip"])
    if spec.setdefault("fault", "none") not in FAULTS:
        raise argparse.ArgumentTypeError(f"unknown fault {spec['fault']}")
    spec.setdefault("info", {})
    return spec


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0, help="port of every device (0: pick a free one)")
    p.add_argument("--device", type=device_spec, action="append", default=[],
                   help='IP, or {"ip": IP, "fault": F, "info": {key: value or null}}')
    p.add_argument("--count", type=int, default=0, help="further plain devices")
    p.add_argument("--first", type=loopback, default="127.0.0.2", help="address of the first --count device")
    p.add_argument("--slow-seconds", type=float, default=5.0, help="delay of the slow fault")
    p.add_argument("--huge-bytes", type=int, default=4 << 20, help="body size of the huge fault")
    p.add_argument("--record", default="", help="JSON file of requests and PATCHes")
    args = p.parse_args(argv)
    first = ipaddress.IPv4Address(args.first)
    args.device += [device_spec(str(first + i)) for i in range(args.count)]
    return args


class Simulator:
    def __init__(self, args):
        self.slow_seconds = args.slow_seconds
        self.huge_bytes = args.huge_bytes
        self.record = Record(args.record)
        self.stopping = threading.Event()
        self.devices = [Device(s["ip"], n + 1, s["fault"], s["info"]) for n, s in enumerate(args.device)]
        self.servers = []

    def pause(self, seconds: float) -> bool:
        """Sleeps; False when the simulator is stopping."""
        return not self.stopping.wait(seconds)

    def serve(self, handler, answer):
        self.record.begin()
        try:
            answer()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up; that is what time-outs are for
        finally:
            self.record.end()

    def record_patch(self, entry: dict):
        self.record.patch(entry)

    def bind(self, port: int) -> int:
        """Binds every device on one port; with port 0 retries until a free one fits all."""
        for _ in range(BIND_ATTEMPTS):
            try:
                return self._bind_all(port)
            except OSError:
                self.close()
                if port != 0:
                    raise
        raise OSError("no port free on every device address")

    def _bind_all(self, port: int) -> int:
        for device in self.devices:
            server = DeviceServer(device, port, self)
            self.servers.append(server)
            port = server.server_address[1]
        return port

    def start(self):
        for server in self.servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def close(self):
        self.stopping.set()
        for server in self.servers:
            server.server_close()
        self.servers = []
        self.stopping.clear()


def main(argv) -> int:
    args = parse_args(argv)
    sim = Simulator(args)
    port = sim.bind(args.port)
    sim.start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    ready = {"port": port, "pid": os.getpid(), "ips": [d.ip for d in sim.devices]}
    print(json.dumps(ready), flush=True)
    done.wait()
    sim.stopping.set()  # ends slow and endless answers
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
