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
        self.args = list(args)
        self.proc = None

    def env(self):
        env = dict(os.environ)
        env["OREFOLD_CONFIG_FILE"] = str(self.config_file)
        env["OREFOLD_DATA_DIR"] = str(self.data_dir)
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
