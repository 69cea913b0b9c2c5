#!/usr/bin/python3
"""fakehook: a local webhook receiver. Records every request it gets (method,
path, headers, body) and answers with a chosen status, slowly, or not at all.

Prints one JSON line {"port": N, "pid": N, "url": "http://127.0.0.1:N"} on
stdout when ready, then serves until SIGTERM or SIGINT. See README.md.
"""

import argparse
import json
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: pick a free one)")
    p.add_argument("--status", type=int, default=200, help="status of every answer to a POST")
    p.add_argument("--delay", type=float, default=0, help="seconds to wait before answering")
    p.add_argument("--refuse", action="store_true", help="close every connection without an answer")
    p.add_argument("--record", default="", help="also append each request as a JSON line to this file")
    return p.parse_args(argv)


class Receiver:
    def __init__(self, args):
        self.args = args
        self.status = args.status
        self.delay = args.delay
        self.lock = threading.Lock()
        self.requests = []

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)
            if self.args.record:
                with open(self.args.record, "a") as f:
                    f.write(json.dumps(entry) + "\n")

    def snapshot(self):
        with self.lock:
            return list(self.requests)


def make_handler(receiver: Receiver):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):  # quiet: stdout carries only the ready line
            pass

        def answer(self, status, body: bytes, content_type="application/json"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/requests":
                self.answer(200, json.dumps(receiver.snapshot()).encode())
            else:
                self.answer(404, b'{"error": "not found"}')

        def do_DELETE(self):
            if self.path == "/requests":
                with receiver.lock:
                    receiver.requests.clear()
                self.answer(200, b"{}")
            else:
                self.answer(404, b'{"error": "not found"}')

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace")
            if self.path.startswith("/control/"):  # /control/status/500, /control/delay/2.5
                _, _, what, value = self.path.split("/", 3)
                if what == "status":
                    receiver.status = int(value)
                elif what == "delay":
                    receiver.delay = float(value)
                self.answer(200, b"{}")
                return
            receiver.record({"time": time.time(), "method": "POST", "path": self.path,
                             "headers": dict(self.headers.items()), "body": body})
            if receiver.args.refuse:
                self.close_connection = True
                self.connection.close()
                return
            if receiver.delay > 0:
                time.sleep(receiver.delay)
            ok = 200 <= receiver.status < 300
            self.answer(receiver.status, b'{"ok": true}' if ok else b'{"ok": false}')

    return Handler


def main(argv):
    args = parse_args(argv)
    receiver = Receiver(args)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(receiver))
    server.daemon_threads = True
    port = server.server_address[1]

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(json.dumps({"port": port, "pid": __import__("os").getpid(),
                      "url": f"http://127.0.0.1:{port}"}), flush=True)
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
