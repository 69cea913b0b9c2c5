"""bcoin, an independent full node from npm, run in regtest on loopback for the
end-to-end tests. Its package is installed from tests/e2e/realnode's lock file
on first use; a missing node or npm is a failure, never a skip."""
import fcntl
import json
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import json_rpc, stop_process

PACKAGE_DIR = Path(__file__).resolve().parent / "realnode"
INSTALL_TIMEOUT_S = 300
START_TIMEOUT_S = 30


class NodeRpcError(Exception):
    def __init__(self, error):
        super().__init__(f"RPC error {error.get('code')}: {error.get('message')}")
        self.error = error


def _tool(name: str) -> str:
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} is not installed (scripts/bootstrap installs it)")
    return path


def _wanted_version() -> str:
    return json.loads((PACKAGE_DIR / "package.json").read_text())["dependencies"]["bcoin"]


def _installed_version() -> str:
    manifest = PACKAGE_DIR / "node_modules" / "bcoin" / "package.json"
    return json.loads(manifest.read_text())["version"] if manifest.exists() else ""


def install_bcoin() -> Path:
    """Runs `npm ci --ignore-scripts` (pure JavaScript, no compiler) unless the
    locked version is already there. A file lock keeps parallel runs apart."""
    npm = _tool("npm")
    with open(PACKAGE_DIR / "package-lock.json") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if _installed_version() != _wanted_version():
            done = subprocess.run([npm, "ci", "--ignore-scripts", "--no-audit", "--no-fund"],
                                  cwd=PACKAGE_DIR, capture_output=True, text=True,
                                  timeout=INSTALL_TIMEOUT_S)
            if done.returncode != 0:
                pytest.fail(f"npm ci failed:\n{done.stdout}\n{done.stderr}")
    return PACKAGE_DIR / "node_modules" / "bcoin" / "bin" / "node"


class BcoinNode:
    """One bcoin regtest node in memory, RPC on a loopback port, no P2P listener."""

    def __init__(self, tmp: Path, rpc_port: int, api_key: str = "e2e-api-key"):
        self.rpc_port, self.api_key = rpc_port, api_key
        prefix = tmp / "bcoin"
        prefix.mkdir(parents=True, exist_ok=True)
        env = dict(os.environ, NODE_BACKEND="js")
        # Every option as --opt=value; --listen=false and --only keep it off the network.
        self.proc = subprocess.Popen(
            [_tool("node"), str(install_bcoin()), "--network=regtest", "--memory=true",
             "--no-wallet=true", f"--prefix={prefix}", "--listen=false", "--only=127.0.0.1",
             "--upnp=false", "--http-host=127.0.0.1", f"--http-port={rpc_port}",
             f"--api-key={api_key}", "--workers=false", "--log-console=false",
             "--log-file=false"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self._wait_until_answering()

    def call(self, method, params=None):
        answer = json_rpc(self.rpc_port, "e2e", self.api_key, method, params, timeout=60)
        if answer.get("error"):
            raise NodeRpcError(answer["error"])
        return answer["result"]

    def _wait_until_answering(self):
        deadline = time.monotonic() + START_TIMEOUT_S
        while True:
            if self.proc.poll() is not None:
                pytest.fail(f"bcoin exited with {self.proc.returncode}:\n{self.proc.stdout.read()}")
            try:
                self.call("getbestblockhash")
                return
            except OSError:
                if time.monotonic() > deadline:
                    self.stop()
                    pytest.fail("bcoin did not answer RPC in time")
                time.sleep(0.2)

    def stop(self):
        stop_process(self.proc)
