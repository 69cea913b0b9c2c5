"""Start and stop a release-built orefold --headless for the end-to-end benchmarks.

The configuration goes into a temporary work directory (with the log and the
database); the Stratum server listens on a free port of 127.0.0.1 with the
message-rate, connection and spam limits off, so a load test is not refused.
"""
import json
import os
import signal
import socket
import subprocess
import time
from pathlib import Path

MINER_DIFFICULTY = 1e-10  # below the difficulty of any 256-bit hash


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid: int) -> float:
    """User and system time of a running process so far (/proc/PID/stat fields 14 and 15)."""
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_orefold(binary: Path, work: Path, config: dict, limits: dict = None):
    """Runs orefold with `config` plus a stratum section, where `limits` may turn
    some of the limits back on; returns (process, Stratum port)."""
    port = free_port()
    config = dict(config, stratum=dict({"port": port, "autoStart": True, "maxConn": 0,
                                        "maxConnPerIP": 0, "maxMsgPerSec": 0,
                                        "invalidShareThreshold": 0}, **(limits or {})))
    (work / "config.json").write_text(json.dumps(config))
    env = dict(os.environ, OREFOLD_CONFIG_FILE=str(work / "config.json"),
               OREFOLD_DATA_DIR=str(work), OREFOLD_LISTEN_HOST="127.0.0.1")
    proc = subprocess.Popen([str(binary), "--headless"], env=env, stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, port
        except OSError:
            time.sleep(0.2)
    proc.kill()
    proc.wait()
    raise SystemExit("orefold did not open its Stratum port; see " + str(work / "logs"))


def stop(proc: subprocess.Popen, timeout: float = 60):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=timeout)
