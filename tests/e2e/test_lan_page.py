"""The page on the local network: 127.0.0.2 stands in for this machine's LAN address.
With the setting on, the long-lived page key opens the page there and nothing else
does; wrong keys are refused and then rate limited per address; renewing the key
ends every LAN event socket at once; the key never reaches the log; with the
setting off nothing listens there. Also `orefold --page-url`."""
import http.client
import json
import os
import socket
import stat
import subprocess
import time

import pytest

from conftest import Orefold
from test_bridge import page_address

LAN = "127.0.0.2"


class LANOrefold(Orefold):
    def env(self):
        env = super().env()
        env["OREFOLD_LAN_PAGE_ADDRESS"] = LAN
        env["OREFOLD_LOCAL_ADDRESS"] = "127.0.0.1"
        return env


def start(tmp_path, lan_page):
    orefold = LANOrefold(tmp_path)
    orefold.write_config(json.dumps({"app": {"lanPage": lan_page}}))
    orefold.start()
    port, token = page_address(orefold)
    return orefold, port, token


@pytest.fixture
def lan_on(tmp_path):
    orefold, port, token = start(tmp_path, True)
    yield orefold, port, token
    orefold.kill()


def key_of(orefold):
    return (orefold.data_dir / "page-key").read_text().strip()


def call(host, port, op, key=None, args="[]", source=None):
    """(status, body) of POST /api/<op> to host:port, from `source` when given."""
    connection = http.client.HTTPConnection(host, port, timeout=10,
                                            source_address=(source, 0) if source else None)
    headers = {"Content-Type": "application/json"}
    if key:
        headers["Authorization"] = f"Bearer {key}"
    connection.request("POST", f"/api/{op}", body=args, headers=headers)
    response = connection.getresponse()
    body = json.loads(response.read() or b"null")
    connection.close()
    return response.status, body


def open_events(host, port, key):
    """A WebSocket on /api/events after its handshake; the caller closes it."""
    sock = socket.create_connection((host, port), timeout=10)
    sock.sendall((f"GET /api/events?token={key} HTTP/1.1\r\nHost: {host}:{port}\r\n"
                  "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
                  ).encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = sock.recv(4096)
        assert chunk, "closed during the handshake"
        answer += chunk
    assert answer.startswith(b"HTTP/1.1 101"), answer
    return sock


def closed_within(sock, seconds):
    """Whether the peer closes `sock` within `seconds` (event frames are read past)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sock.settimeout(max(deadline - time.monotonic(), 0.01))
        try:
            if not sock.recv(65536):
                return True
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True
    return False


def test_only_the_page_key_opens_the_lan_page(lan_on):
    orefold, port, token = lan_on
    key = key_of(orefold)
    cases = [  # (host, credential, status)
        (LAN, key, 200),
        (LAN, token, 401),
        (LAN, "0" * 64, 401),
        (LAN, None, 401),
        ("127.0.0.1", token, 200),
        ("127.0.0.1", key, 401),
    ]
    for host, credential, status in cases:
        assert call(host, port, "GetMiningMode", credential)[0] == status, (host, credential)
    connection = http.client.HTTPConnection(LAN, port, timeout=10)
    connection.request("GET", "/")
    assert connection.getresponse().status == 200


def test_the_key_file_is_private_and_the_key_never_logged(lan_on):
    orefold, port, token = lan_on
    key_file = orefold.data_dir / "page-key"
    assert stat.S_IMODE(key_file.stat().st_mode) == 0o600
    key = key_of(orefold)
    assert call(LAN, port, "RenewLANKey", key)[0] == 200
    renewed = key_of(orefold)
    assert renewed != key
    assert orefold.wait_for_log("LAN page key renewed")
    assert orefold.stop() == 0
    log = orefold.log_text()
    assert f"http://{LAN}:{port}/" in log
    for secret in (key, renewed, token):
        assert secret not in log


def test_the_key_survives_a_restart(tmp_path):
    first, port, _ = start(tmp_path, True)
    key = key_of(first)
    assert first.stop() == 0
    again, port, _ = start(tmp_path, True)
    try:
        assert key_of(again) == key
        assert call(LAN, port, "GetMiningMode", key)[0] == 200
    finally:
        again.kill()


def test_wrong_keys_are_rate_limited_per_address(lan_on):
    orefold, port, _ = lan_on
    key = key_of(orefold)
    statuses = [call(LAN, port, "GetMiningMode", "f" * 64, source="127.0.0.5")[0] for _ in range(7)]
    assert statuses == [401] * 5 + [429] * 2
    # Refused even with the right key while limited; another address is not.
    assert call(LAN, port, "GetMiningMode", key, source="127.0.0.5")[0] == 429
    assert call(LAN, port, "GetMiningMode", key, source="127.0.0.6")[0] == 200
    # The loopback page, behind its token, is never limited.
    assert call("127.0.0.1", port, "GetMiningMode", "f" * 64, source="127.0.0.5")[0] == 401


def test_renewing_ends_every_lan_event_socket_at_once(lan_on):
    orefold, port, token = lan_on
    key = key_of(orefold)
    lan_sockets = [open_events(LAN, port, key) for _ in range(2)]
    local = open_events("127.0.0.1", port, token)
    try:
        status, body = call("127.0.0.1", port, "RenewLANKey", token)
        assert status == 200, body
        assert all(closed_within(sock, 3) for sock in lan_sockets)
        assert not closed_within(local, 0.5)
        new_key = body["result"]["url"].split("#token=")[1]
        assert new_key == key_of(orefold) != key
        assert call(LAN, port, "GetMiningMode", key)[0] == 401
        assert call(LAN, port, "GetMiningMode", new_key)[0] == 200
    finally:
        for sock in [*lan_sockets, local]:
            sock.close()


def refused(host, port):
    try:
        socket.create_connection((host, port), timeout=2).close()
    except ConnectionRefusedError:
        return True
    return False


def test_with_the_setting_off_nothing_listens_on_the_lan_until_turned_on(tmp_path):
    orefold, port, token = start(tmp_path, False)
    try:
        assert refused(LAN, port)
        assert not (orefold.data_dir / "page-key").exists()
        status, body = call("127.0.0.1", port, "SetLANPage", token, "[true]")
        assert status == 200 and body["result"]["listening"], body
        page = body["result"]
        assert page["url"] == f"http://{LAN}:{port}/#token={key_of(orefold)}"
        assert page["qrSize"] >= 21 and page["qrPath"].startswith("M0 0h7")
        assert json.loads(orefold.config_file.read_text())["app"]["lanPage"] is True
        assert call(LAN, port, "GetMiningMode", key_of(orefold))[0] == 200
        lan_events = open_events(LAN, port, key_of(orefold))
        status, body = call("127.0.0.1", port, "SetLANPage", token, "[false]")
        assert status == 200 and not body["result"]["listening"], body
        assert closed_within(lan_events, 3)
        lan_events.close()
        time.sleep(0.2)
        assert refused(LAN, port)
        assert json.loads(orefold.config_file.read_text())["app"]["lanPage"] is False
    finally:
        orefold.kill()


def page_url(orefold):
    return subprocess.run([os.environ["OREFOLD_BIN"], "--page-url"], env=orefold.env(),
                          capture_output=True, text=True, timeout=30)


def test_page_url_prints_the_running_instances_addresses(lan_on):
    orefold, port, token = lan_on
    asked = page_url(orefold)
    assert asked.returncode == 0, asked.stderr
    assert asked.stdout.split() == [f"http://127.0.0.1:{port}/#token={token}",
                                    f"http://{LAN}:{port}/#token={key_of(orefold)}"]
    assert orefold.stop() == 0
    after = page_url(orefold)
    assert after.returncode == 1
    assert "no Orefold is running" in after.stderr
