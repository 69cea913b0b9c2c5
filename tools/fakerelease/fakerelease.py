#!/usr/bin/python3
"""fakerelease: a local release feed. Serves the latest-release record of one
repository and its files (the executable and its detached signature), with
switches for the failures an updater must survive.

Prints one JSON line {"port": N, "pid": N, "feed": "http://127.0.0.1:N"} on
stdout when ready, then serves until SIGTERM or SIGINT. See README.md.
"""

import argparse
import json
import os
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import quote, unquote, urlsplit

SLOW_PIECES = 20


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: pick a free one)")
    p.add_argument("--owner", default="orefold")
    p.add_argument("--repo", default="Orefold")
    p.add_argument("--tag", default="v9.9.9", help="tag_name of the latest release")
    p.add_argument("--notes", default="Fixes and improvements.", help="body of the release")
    p.add_argument("--asset", default="", help="file served as the release's executable")
    p.add_argument("--asset-name", default="Orefold-linux-amd64", help="its name in the release")
    p.add_argument("--signature", default="", help="file served as <asset-name>.sig (none: no signature)")
    p.add_argument("--feed-status", type=int, default=200, help="status of the release record")
    p.add_argument("--download-status", type=int, default=200, help="status of the executable's download")
    p.add_argument("--bad-signature", action="store_true", help="serve the signature with one digit changed")
    p.add_argument("--no-asset", action="store_true", help="list no executable for this platform")
    p.add_argument("--truncate", action="store_true", help="announce the whole executable, send half, hang up")
    p.add_argument("--slow-seconds", type=float, default=0, help="spread the executable's download over this time")
    return p.parse_args(argv)


def spoil(signature: bytes) -> bytes:
    """The same text with its first hex digit changed."""
    text = bytearray(signature)
    for i, c in enumerate(text):
        if chr(c) in "0123456789abcdefABCDEF":
            text[i] = ord("1") if chr(c) == "0" else ord("0")
            break
    return bytes(text)


class Feed:
    def __init__(self, args):
        self.args = args
        self.asset = open(args.asset, "rb").read() if args.asset else b""
        self.signature = open(args.signature, "rb").read() if args.signature else None
        if self.signature is not None and args.bad_signature:
            self.signature = spoil(self.signature)
        self.stopping = threading.Event()
        self.base = ""

    def download_path(self, name: str) -> str:
        return f"/download/{quote(self.args.tag)}/{quote(name)}"

    def record(self) -> dict:
        a = self.args
        names = ["Orefold-source.tar.gz"] if a.no_asset else [a.asset_name, a.asset_name + ".sig"]
        return {
            "tag_name": a.tag,
            "name": f"Orefold {a.tag}",
            "html_url": f"{self.base}/{a.owner}/{a.repo}/releases/tag/{quote(a.tag)}",
            "body": a.notes,
            "draft": False,
            "assets": [{"name": n, "browser_download_url": self.base + self.download_path(n), "size": 0}
                       for n in names],
        }

    def latest_path(self) -> str:
        return f"/repos/{self.args.owner}/{self.args.repo}/releases/latest"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    feed: Feed = None

    def log_message(self, *_):
        pass  # stdout carries only the ready line

    def answer(self, status: int, body: bytes, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        feed, a = self.feed, self.feed.args
        path = unquote(urlsplit(self.path).path)
        try:
            if not self.headers.get("User-Agent"):
                self.answer(403, b'{"message":"a User-Agent is required"}', "application/json")
            elif path == feed.latest_path():
                self.latest()
            elif path == unquote(feed.download_path(a.asset_name)) and not a.no_asset:
                self.executable()
            elif path == unquote(feed.download_path(a.asset_name + ".sig")) and feed.signature is not None:
                self.answer(200, feed.signature)
            else:
                self.answer(404, b"Not Found", "text/plain")
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up

    def latest(self):
        status = self.feed.args.feed_status
        body = json.dumps(self.feed.record()) if status == 200 else json.dumps({"message": "refused"})
        self.answer(status, body.encode(), "application/json")

    def executable(self):
        a, data = self.feed.args, self.feed.asset
        if a.download_status != 200:
            self.answer(a.download_status, b"Not Found", "text/plain")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        if a.truncate:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif a.slow_seconds > 0:
            self.trickle(data, a.slow_seconds)
        else:
            self.wfile.write(data)

    def trickle(self, data: bytes, seconds: float):
        piece = max(1, -(-len(data) // SLOW_PIECES))
        for start in range(0, len(data), piece):
            if self.feed.stopping.wait(seconds / SLOW_PIECES):
                return
            self.wfile.write(data[start:start + piece])
            self.wfile.flush()


def main(argv) -> int:
    args = parse_args(argv)
    feed = Feed(args)
    Handler.feed = feed
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    feed.base = f"http://127.0.0.1:{port}"
    threading.Thread(target=server.serve_forever, daemon=True).start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    print(json.dumps({"port": port, "pid": os.getpid(), "feed": feed.base}), flush=True)
    done.wait()
    feed.stopping.set()  # ends slow downloads
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
