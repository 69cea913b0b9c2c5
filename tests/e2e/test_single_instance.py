"""One running orefold per user: later launches hand over; a crash or an update does not block."""
import os
import signal
import subprocess
import time

from conftest import Orefold, free_port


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


def test_second_launch_hands_over_before_binding_anything_and_exits_0(orefold):
    port = str(free_port())
    orefold.env = lambda base=orefold.env: base() | {"OREFOLD_UI_PORT": port}
    orefold.start()
    assert orefold.wait_for_log("Orefold starting up")

    second = launch(orefold, "--headless", "--no-ui")
    assert second.returncode == 0, second.stderr
    assert "already running" in second.stdout
    # It never reached the page server: the port in use would have been reported.
    assert "no page" not in second.stderr
    assert orefold.wait_for_log("a second launch was handed over (arguments: [--headless --no-ui], "
                                f"directory: {orefold.runtime_dir.parent})")
    assert orefold.proc.poll() is None
    assert orefold.stop() == 0


def test_instance_killed_hard_does_not_block_the_next_start(tmp_path):
    first = Orefold(tmp_path).start()
    try:
        assert first.wait_for_log("Orefold starting up")
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait()
        assert (first.runtime_dir / "orefold-single-instance-a1f4.sock").exists()

        next_one = Orefold(tmp_path).start()
        try:
            assert wait_for_output(next_one.proc, "Open the page at")
            again = launch(next_one, "--headless")
            assert again.returncode == 0 and "already running" in again.stdout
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
