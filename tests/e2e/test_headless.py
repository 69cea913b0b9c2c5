"""The headless program: start-up, shutdown on signals, command-line handling."""
import json
import os
import signal
import subprocess

import pytest


def run_binary(*args):
    return subprocess.run([os.environ["OREFOLD_BIN"], *args], capture_output=True, text=True,
                          timeout=30)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_fresh_start_creates_config_and_log_then_shuts_down_cleanly(orefold, sig):
    orefold.start()
    assert orefold.wait_for_log("[info] [app] Orefold starting up")
    first_line = orefold.proc.stdout.readline()
    assert str(orefold.config_file) in first_line and str(orefold.data_dir) in first_line

    orefold.config_file.unlink()
    assert orefold.stop(sig) == 0
    assert "[info] [app] Orefold shutting down" in orefold.log_text()
    saved = json.loads(orefold.config_file.read_text())
    assert saved["miningMode"] == "proxy"
    assert oct(orefold.config_file.stat().st_mode & 0o777) == "0o600"


def test_broken_config_runs_on_defaults_and_is_kept(orefold):
    orefold.write_config("{ broken")
    orefold.start()
    assert orefold.wait_for_log("Orefold starting up")
    assert orefold.stop() == 0
    out = orefold.proc.stdout.read()
    assert out.startswith("WARNING: failed to load config: parse config: ")
    assert orefold.config_file.read_text() == "{ broken"


def test_help_version_and_unknown_options():
    assert run_binary("--help").returncode == 0
    assert "Usage: orefold" in run_binary("--help").stdout
    version = run_binary("--version")
    assert version.returncode == 0 and version.stdout.startswith("orefold ")
    bad = run_binary("--frobnicate")
    assert bad.returncode == 2
    assert "unknown option '--frobnicate'" in bad.stderr
