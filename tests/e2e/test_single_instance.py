"""One running orefold per data directory: later launches that would open a
window hand over, headless ones are refused; a crash or an update does not block."""
import os
import signal
import subprocess
import time

import pytest

from conftest import Orefold, free_port, solo_config
from stratum_miner import Miner

needs_desktop = pytest.mark.skipif(os.environ.get("OREFOLD_DESKTOP") != "1",
                                   reason="the desktop shell is not built")


def launch(instance: Orefold, *args, extra_env=None, timeout=20):
    """A further launch with the same runtime directory as `instance`; returns once it ends."""
    env = instance.env() | (extra_env or {})
    return subprocess.run([os.environ["OREFOLD_BIN"], *args], env=env, capture_output=True,
                          text=True, timeout=timeout, cwd=instance.runtime_dir.parent)


def wait_for_output(proc, needle, timeout=15.0):
    deadline = time.monotonic() + timeout
    seen = ""
    while time.monotonic() < deadline and proc.poll() is None:
        line = proc.stdout.readline()
        seen += line
        if needle in line:
            return True
    return needle in seen


@needs_desktop
def test_second_window_launch_hands_over_before_binding_anything_and_exits_0(orefold):
    port = str(free_port())
    orefold.env = lambda base=orefold.env: base() | {"OREFOLD_UI_PORT": port}
    orefold.start()
    assert orefold.wait_for_log("Orefold starting up")

    # It would open a window (a display is named), so it hands over before opening it.
    second = launch(orefold, "--no-ui", extra_env={"DISPLAY": ":4242"})
    assert second.returncode == 0, second.stderr
    assert "already running" in second.stdout
    # It never reached the page server: the port in use would have been reported.
    assert "no page" not in second.stderr
    assert orefold.wait_for_log("a second launch was handed over (arguments: [--no-ui], "
                                f"directory: {orefold.runtime_dir.parent})")
    assert orefold.proc.poll() is None
    assert orefold.stop() == 0


def test_second_headless_launch_on_the_same_data_directory_exits_1(orefold):
    orefold.start()
    assert orefold.wait_for_log("Orefold starting up")

    second = launch(orefold, "--headless")
    assert second.returncode == 1
    assert second.stderr.strip() == (f"orefold: another Orefold is using {orefold.data_dir} "
                                     f"(pid {orefold.proc.pid})")
    assert "handed over" not in orefold.log_text()
    assert orefold.proc.poll() is None
    assert orefold.stop() == 0


def test_two_data_directories_run_side_by_side_and_both_serve_miners(tmp_path, fakenode):
    node = fakenode()
    instances = [Orefold(tmp_path / name) for name in ("btc", "second")]
    instances[1].runtime_dir = instances[0].runtime_dir  # one user, one runtime directory
    ports = [free_port(), free_port()]
    try:
        for instance, port in zip(instances, ports):
            instance.write_config(solo_config(node.rpc_port, port))
            instance.start()
        for instance, port in zip(instances, ports):
            assert instance.wait_for_log("stratum server started (solo mode"), instance.log_text()
            miner = Miner(port)
            miner.subscribe()
            assert miner.authorize("rig1")[0] is True
            assert miner.next_job().clean
            miner.close()
        for instance in instances:
            assert instance.stop() == 0
    finally:
        for instance in instances:
            instance.kill()


def test_instance_killed_hard_does_not_block_the_next_start(tmp_path):
    first = Orefold(tmp_path).start()
    try:
        assert first.wait_for_log("Orefold starting up")
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait()
        assert len(list(first.runtime_dir.glob("orefold-*.sock"))) == 1

        next_one = Orefold(tmp_path).start()
        try:
            assert wait_for_output(next_one.proc, "Open the page at")
            again = launch(next_one, "--headless")
            assert again.returncode == 1 and "another Orefold is using" in again.stderr
        finally:
            assert next_one.stop() == 0
    finally:
        first.kill()


def test_relaunch_after_update_waits_for_the_old_instance_then_runs(tmp_path):
    old = Orefold(tmp_path).start()
    new = Orefold(tmp_path)
    try:
        assert old.wait_for_log("Orefold starting up")
        new.env = lambda base=new.env: base() | {"OREFOLD_RELAUNCH_AFTER_PID": str(old.proc.pid)}
        new.start()
        time.sleep(1.5)
        assert new.proc.poll() is None  # waiting, not handed over
        assert old.log_text().count("Orefold starting up") == 1

        assert old.stop() == 0
        assert wait_for_output(new.proc, "Open the page at")
        assert new.stop() == 0
        assert new.log_text().count("Orefold shutting down") == 2
    finally:
        old.kill()
        new.kill()
