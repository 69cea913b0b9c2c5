"""Runs the installed /usr/bin/orefold as orefold.service would (its user, arguments
and environment, read from the installed unit) with its state in a temporary
directory, and checks that it reports ready to systemd, serves its page, answers
`orefold --page-url` with its address, keeps the token out of both outputs (the
journal) and the log, logs to standard error, and stops cleanly, telling systemd so. Run as root after installing the package."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

UNIT = Path("/lib/systemd/system/orefold.service")
PROGRAM = "/usr/bin/orefold"


def unit_settings():
    """ExecStart's arguments, User and the Environment= pairs of the installed unit."""
    args, user, env = None, None, {}
    for line in UNIT.read_text().splitlines():
        key, _, value = line.partition("=")
        if key == "ExecStart":
            args = value.split()[1:]
        elif key == "User":
            user = value
        elif key == "Environment":
            name, _, setting = value.partition("=")
            env[name] = setting
    return args, user, env


def relocate(env, state):
    """The unit's paths under /var/lib/orefold and /run/orefold, moved into `state`."""
    moved = {}
    for name, value in env.items():
        value = value.replace("/var/lib/orefold", str(state / "lib"))
        moved[name] = value.replace("/run/orefold", str(state / "run"))
    return moved


def receive(notify, want, deadline):
    while time.monotonic() < deadline:
        notify.settimeout(max(deadline - time.monotonic(), 0.01))
        try:
            message = notify.recv(4096).decode()
        except socket.timeout:
            break
        if want in message.split("\n"):
            return True
    return False


def main():
    args, user, unit_env = unit_settings()
    assert args == ["--headless"], args
    state = Path(tempfile.mkdtemp(prefix="orefold-package-"))
    os.chmod(state, 0o755)
    for sub in ("lib", "run"):
        (state / sub).mkdir(mode=0o750)
        shutil.chown(state / sub, user, user)
    notify_path = state / "notify"
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(str(notify_path))
    shutil.chown(notify_path, user, user)
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", **relocate(unit_env, state),
           "OREFOLD_UI_PORT": "0", "OREFOLD_LISTEN_HOST": "127.0.0.1",
           "OREFOLD_LOCAL_ADDRESS": "127.0.0.1",
           "JOURNAL_STREAM": "8:1", "NOTIFY_SOCKET": str(notify_path)}
    # setpriv execs the program itself: signals reach it, and its exit status is ours.
    as_user = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", "env", "-i",
               *(f"{k}={v}" for k, v in env.items())]
    proc = subprocess.Popen([*as_user, PROGRAM, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        assert receive(notify, "READY=1", time.monotonic() + 30), "no READY=1"
        asked = subprocess.run([*as_user, PROGRAM, "--page-url"], capture_output=True, text=True,
                               timeout=10)
        assert asked.returncode == 0, asked.stderr
        address = asked.stdout.split()[0]
        base, token = address.split("/#token=")
        with urllib.request.urlopen(base + "/", timeout=5) as answer:
            assert answer.status == 200
        request = urllib.request.Request(
            base + "/api/GetVersion", data=b"[]", method="POST",
            headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            assert "result" in json.load(answer)
        config = state / "lib" / "config.json"
        assert config.exists(), "no config.json in the state directory"
        proc.send_signal(signal.SIGTERM)
        assert receive(notify, "STOPPING=1", time.monotonic() + 10), "no STOPPING=1"
        assert proc.wait(timeout=30) == 0
        stderr, stdout = proc.stderr.read(), proc.stdout.read()
        assert "<6>[app] Orefold starting up" in stderr, stderr
        assert base + "/" in stdout, stdout
        log = (state / "lib" / "logs" / "orefold.log").read_text()
        for text, name in ((stderr, "standard error"), (stdout, "standard output"), (log, "the log")):
            assert token not in text, "the token is in " + name
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        notify.close()
        shutil.rmtree(state, ignore_errors=True)
    print("run_installed: ready, page, --page-url, journal lines and stop all as expected")


if __name__ == "__main__":
    sys.exit(main())
