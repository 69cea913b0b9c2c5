"""Shared fixtures for end-to-end tests that drive the real orefold binary."""
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest


class Orefold:
    """One running orefold process with its own config file and data directory."""

    def __init__(self, tmp: Path, args=("--headless",)):
        self.config_file = tmp / "cfg" / "config.json"
        self.data_dir = tmp / "data"
        self.log_file = self.data_dir / "logs" / "orefold.log"
        self.runtime_dir = tmp / "run"  # its own single-instance lock: tests run side by side
        self.args = list(args)
        self.proc = None

    def env(self):
        env = dict(os.environ)
        env["OREFOLD_CONFIG_FILE"] = str(self.config_file)
        env["OREFOLD_DATA_DIR"] = str(self.data_dir)
        env["OREFOLD_LISTEN_HOST"] = "127.0.0.1"
        env["OREFOLD_UI_PORT"] = "0"  # tests run side by side: each page on a free port
        env["OREFOLD_RUNTIME_DIR"] = str(self.runtime_dir)
        return env

    def write_config(self, text: str):
        self.config_file.parent.mkdir(parents=True, exist_ok=True)
        self.config_file.write_text(text)

    def start(self):
        self.proc = subprocess.Popen([os.environ["OREFOLD_BIN"], *self.args], env=self.env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return self

    def log_text(self) -> str:
        return self.log_file.read_text() if self.log_file.exists() else ""

    def wait_for_log(self, needle: str, timeout: float = 15.0) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if needle in self.log_text():
                return True
            if self.proc.poll() is not None:
                return needle in self.log_text()
            time.sleep(0.05)
        return False

    def stop(self, sig=signal.SIGTERM, timeout: float = 20.0) -> int:
        self.proc.send_signal(sig)
        return self.proc.wait(timeout=timeout)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def orefold(tmp_path):
    instance = Orefold(tmp_path)
    yield instance
    instance.kill()


SOURCE_DIR = Path(os.environ.get("OREFOLD_SOURCE_DIR", Path(__file__).resolve().parents[2]))
PAYOUT_ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"  # BIP173 example
PAYOUT_SCRIPT = "0014751e76e8199196d454941c45d1b3a323f1433bd6"


def stop_process(proc):
    """SIGTERM, then SIGKILL after 10 s: a test peer never outlives its test."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def free_port() -> int:
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def json_rpc(port, user, password, method, params=None, timeout=30) -> dict:
    """One JSON-RPC call with basic auth to a node on loopback; returns the whole answer."""
    import base64
    import json
    import urllib.request
    body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method,
                       "params": params or []}).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/", data=body)
    token = base64.b64encode(f"{user}:{password}".encode()).decode()
    request.add_header("Authorization", f"Basic {token}")
    with urllib.request.urlopen(request, timeout=timeout) as response:
        return json.loads(response.read())


class FakeNode:
    """tools/fakenode on loopback, with its RPC for the tests' own checks."""

    def __init__(self, *extra_args, rpc_port=0):
        import json
        self.user, self.password = "e2e", "e2e-secret"
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(SOURCE_DIR / "tools" / "fakenode" / "fakenode.py"),
             "--rpc-port", str(rpc_port), "--zmq-port", "0", "--rpcuser", self.user,
             "--rpcpassword", self.password, *extra_args],
            stdout=subprocess.PIPE, text=True)
        ports = json.loads(self.proc.stdout.readline())
        self.rpc_port, self.zmq_port = ports["rpc_port"], ports.get("zmq_port")

    def call(self, method, params=None):
        return json_rpc(self.rpc_port, self.user, self.password, method, params)["result"]

    def stop(self):
        stop_process(self.proc)


def solo_config(node_port, stratum_port, zmq_block="", fallback_poll_sec=0, node_user="e2e",
                node_password="e2e-secret", start_diff=1e-6):
    import json
    node = {"host": "127.0.0.1", "port": node_port, "username": node_user,
            "password": node_password, "useSSL": False}
    if zmq_block:
        node["zmqBlock"] = zmq_block
    if fallback_poll_sec:
        node["fallbackPollSec"] = fallback_poll_sec
    return json.dumps({
        "node": node,
        "stratum": {"port": stratum_port, "autoStart": True},
        "mining": {"coin": "btc", "payoutAddress": PAYOUT_ADDRESS, "coinbaseTag": "/e2e/"},
        "vardiff": {"minDiff": start_diff, "startDiff": start_diff},
        "miningMode": "solo",
    })


@pytest.fixture
def fakenode():
    started = []

    def start(*args, **kwargs):
        node = FakeNode(*args, **kwargs)
        started.append(node)
        return node

    yield start
    for node in started:
        node.stop()
