"""Under systemd (orefold.service is Type=notify): READY=1 once the page serves and,
with auto-start, once the Stratum port is open; STOPPING=1 when the stop begins; with
JOURNAL_STREAM set the log lines also reach standard error, and neither output (both
are the journal) carries the token, which `orefold --page-url` gives."""
import os
import socket
import subprocess

import pytest

from conftest import free_port, solo_config


def notices(sock, timeout):
    """The notices that arrive within `timeout` seconds, after the first one."""
    sock.settimeout(timeout)
    try:
        return sock.recv(4096).decode().split("\n")
    except socket.timeout:
        return []


@pytest.fixture
def notify(tmp_path):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(str(tmp_path / "notify"))
    yield sock, str(tmp_path / "notify")
    sock.close()


@pytest.mark.parametrize("auto_start", [False, True])
def test_ready_once_serving_then_stopping_and_journal_lines(orefold, fakenode, notify, auto_start):
    sock, path = notify
    stratum_port = free_port()
    if auto_start:
        orefold.write_config(solo_config(fakenode().rpc_port, stratum_port))
    environment = orefold.env
    orefold.env = lambda: {**environment(), "NOTIFY_SOCKET": path, "JOURNAL_STREAM": "8:1"}
    orefold.start()
    assert "READY=1" in notices(sock, 30)
    if auto_start:
        socket.create_connection(("127.0.0.1", stratum_port), timeout=5).close()
    asked = subprocess.run([os.environ["OREFOLD_BIN"], "--page-url"], env=orefold.env(),
                           capture_output=True, text=True, timeout=30)
    assert asked.returncode == 0, asked.stderr
    token = asked.stdout.strip().split("#token=")[1]
    orefold.proc.send_signal(15)
    assert "STOPPING=1" in notices(sock, 10)
    assert orefold.proc.wait(timeout=30) == 0
    stderr = orefold.proc.stderr.read()
    assert "<6>[app] Orefold starting up" in stderr
    if auto_start:
        assert "<6>[app] stratum server started" in stderr
    stdout = orefold.proc.stdout.read()
    assert "The page is at http://127.0.0.1:" in stdout
    assert token not in stderr and token not in stdout
