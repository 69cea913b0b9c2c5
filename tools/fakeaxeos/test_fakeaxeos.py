"""Self-test of fakeaxeos: each switch answers as its README says."""

import http.client
import json
import os
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

import pytest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakeaxeos.py")
DEVICES = [
    {"ip": "127.0.0.2", "fault": "none", "info": {"hostname": "a", "vrTemp": None}},
    {"ip": "127.0.0.3", "fault": "no_model"},
    {"ip": "127.0.0.4", "fault": "wrong_types"},
    {"ip": "127.0.0.5", "fault": "patch_404"},
    {"ip": "127.0.0.6", "fault": "not_found"},
    {"ip": "127.0.0.7", "fault": "huge"},
    {"ip": "127.0.0.8", "fault": "endless"},
    {"ip": "127.0.0.9", "fault": "slow"},
]


@pytest.fixture(scope="module")
def sim():
    with tempfile.TemporaryDirectory() as tmp:
        record = os.path.join(tmp, "record.json")
        args = [sys.executable, SCRIPT, "--record", record, "--huge-bytes", "100000", "--slow-seconds", "30"]
        for device in DEVICES:
            args += ["--device", json.dumps(device)]
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        ready = json.loads(proc.stdout.readline())
        yield ready["port"], record
        proc.terminate()
        assert proc.wait(timeout=10) == 0


def request(port, ip, method="GET", path="/api/system/info", body=None, timeout=5):
    req = urllib.request.Request(f"http://{ip}:{port}{path}", data=body, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def test_info_with_overrides(sim):
    status, body = request(sim[0], "127.0.0.2")
    info = json.loads(body)
    assert status == 200 and info["hostname"] == "a" and "vrTemp" not in info and info["ASICModel"]


def test_answers_like_a_real_device(sim):
    first = json.loads(request(sim[0], "127.0.0.2")[1])  # device 1
    second = json.loads(request(sim[0], "127.0.0.5")[1])  # device 4
    assert (first["hashRate"], second["hashRate"]) == (481.0, 484.0)  # GH/s
    assert (first["bestDiff"], second["bestDiff"]) == (1250000, "1.25M")  # number or text


def test_fault_answers(sim):
    port = sim[0]
    no_model = json.loads(request(port, "127.0.0.3")[1])
    assert (no_model["ASICModel"], no_model["hashRate"]) == ("", 0)
    assert isinstance(json.loads(request(port, "127.0.0.4")[1])["hashRate"], str)
    assert request(port, "127.0.0.6")[0] == 404
    assert len(request(port, "127.0.0.7")[1]) > 100000
    endless = http.client.HTTPConnection("127.0.0.8", port, timeout=5)
    endless.request("GET", "/api/system/info")
    answer = endless.getresponse()
    assert answer.status == 200 and answer.read(10) == b"{" + b" " * 9  # and so on, forever
    endless.close()
    with pytest.raises(OSError):
        request(port, "127.0.0.9", timeout=1)


def test_patch_is_recorded_and_applied(sim):
    port, record = sim
    body = b'{"stratumPort":4444,"stratumURL":"h","stratumUser":"u"}'
    assert request(port, "127.0.0.2", "PATCH", "/api/system", body)[0] == 200
    assert request(port, "127.0.0.5", "PATCH", "/api/system", body)[0] == 404
    patches = json.load(open(record))["patches"]
    assert [p["ip"] for p in patches[-2:]] == ["127.0.0.2", "127.0.0.5"]
    assert patches[-1]["body"] == body.decode() and patches[-1]["contentType"] == "application/json"
    assert json.loads(request(port, "127.0.0.2")[1])["stratumPort"] == 4444


def test_refuses_addresses_off_loopback():
    run = subprocess.run([sys.executable, SCRIPT, "--device", "192.0.2.1"], capture_output=True, timeout=30)
    assert run.returncode != 0
