"""One simulated device: its system information, its fault and its HTTP handler."""

import copy
import json
import socketserver
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FAULTS = ("none", "no_model", "wrong_types", "patch_404", "not_found", "slow", "endless", "huge")
MAX_PATCH_BODY = 64 * 1024


def default_info(number: int) -> dict:
    """A real device reports its hash rate in GH/s; older firmware sends the best
    difficulty as text, newer firmware as a number (odd-numbered devices here)."""
    return {
        "power": 14.5,
        "voltage": 5100.0,
        "current": 2900.0,
        "temp": 52.5,
        "vrTemp": 47.0,
        "hashRate": 480.0 + number,
        "bestDiff": 1250000 if number % 2 else "1.25M",
        "freeHeap": 162000,
        "hostname": f"fakeaxe-{number}",
        "ASICModel": "FX1366",
        "stratumURL": "pool.example.invalid",
        "stratumPort": 3333,
        "stratumUser": "someone.rig",
        "version": "v0.9.1-fake",
        "boardVersion": "204",
    }


class Device:
    """State of one device; `lock` guards `info`."""

    def __init__(self, ip: str, number: int, fault: str, overrides: dict):
        self.ip = ip
        self.fault = fault
        self.lock = threading.Lock()
        self.info = default_info(number)
        for key, value in overrides.items():
            if value is None:
                self.info.pop(key, None)
            else:
                self.info[key] = value

    def info_body(self) -> bytes:
        with self.lock:
            info = copy.deepcopy(self.info)
        if self.fault == "no_model":
            info.update({"ASICModel": "", "hashRate": 0})
        if self.fault == "wrong_types":
            info.update({"hashRate": "fast", "stratumPort": "3333", "temp": [52]})
        return json.dumps(info).encode()

    def apply_patch(self, body: dict):
        """Takes the pool settings the way a device would: only well-typed values."""
        with self.lock:
            for key, kind in (("stratumURL", str), ("stratumPort", int), ("stratumUser", str)):
                if isinstance(body.get(key), kind):
                    self.info[key] = body[key]


class Handler(BaseHTTPRequestHandler):
    server_version = "fakeaxeos/1"

    def log_message(self, *args):  # stdout carries only the ready line; stay quiet
        pass

    @property
    def device(self) -> Device:
        return self.server.device

    def do_GET(self):
        self.server.sim.serve(self, self.handle_get)

    def do_PATCH(self):
        self.server.sim.serve(self, self.handle_patch)

    def do_POST(self):
        self.server.sim.serve(self, lambda: self.answer(404, b"not found\n"))

    def handle_get(self):
        fault = self.device.fault
        if fault == "not_found" or self.path != "/api/system/info":
            return self.answer(404, b"not found\n")
        if fault == "slow" and not self.server.sim.pause(self.server.sim.slow_seconds):
            return
        if fault == "endless":
            return self.trickle()
        if fault == "huge":
            return self.answer(200, self.huge_body(), "application/json")
        self.answer(200, self.device.info_body(), "application/json")

    def handle_patch(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(min(length, MAX_PATCH_BODY))
        text = raw.decode("utf-8", "replace")
        self.server.sim.record_patch({
            "ip": self.device.ip,
            "path": self.path,
            "contentType": self.headers.get("Content-Type", ""),
            "body": text,
        })
        if self.device.fault in ("patch_404", "not_found") or self.path != "/api/system":
            return self.answer(404, b"not found\n")
        if self.device.fault == "slow" and not self.server.sim.pause(self.server.sim.slow_seconds):
            return
        try:
            body = json.loads(text)
        except ValueError:
            return self.answer(400, b"bad json\n")
        if isinstance(body, dict):
            self.device.apply_patch(body)
        self.answer(200, b'{"status":"ok"}', "application/json")

    def answer(self, status: int, body: bytes, content_type: str = "text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def huge_body(self) -> bytes:
        head = b'{"ASICModel":"FX1366","hashRate":1,"padding":"'
        pad = self.server.sim.huge_bytes
        return head + b"x" * pad + b'"}'

    def trickle(self):
        """A 200 whose body never ends: one byte every 50 ms until the client leaves."""
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(b"{")
        while self.server.sim.pause(0.05):
            self.wfile.write(b" ")
            self.wfile.flush()


class DeviceServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, device: Device, port: int, sim):
        self.device = device
        self.sim = sim
        super().__init__((device.ip, port), Handler)

    def server_bind(self):
        # HTTPServer's own bind looks the address up in DNS (getfqdn), which
        # costs seconds per address on some machines; the name is never used.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]
