"""Checks of fakehook itself: it records, answers as told, and reports what it got."""
import json
import subprocess
import sys
import time
import urllib.error
import urllib.request
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent


def start(*args):
    proc = subprocess.Popen(["/usr/bin/python3", str(HERE / "fakehook.py"), *args], stdout=subprocess.PIPE, text=True)
    ready = json.loads(proc.stdout.readline())
    return proc, ready["url"]


def post(url, body=b"{}"):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, data=body, method="POST"), timeout=5) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code


@pytest.fixture
def hook():
    started = []

    def run(*args):
        proc, url = start(*args)
        started.append(proc)
        return url

    yield run
    for proc in started:
        proc.terminate()
        proc.wait(timeout=5)


@pytest.mark.parametrize("args,status", [((), 200), (("--status", "500"), 500)])
def test_records_and_answers(hook, args, status):
    url = hook(*args)
    assert post(url + "/webhook", b'{"kind": "x"}') == status
    with urllib.request.urlopen(url + "/requests", timeout=5) as r:
        got = json.loads(r.read())
    assert [(g["path"], g["body"]) for g in got] == [("/webhook", '{"kind": "x"}')]


def test_control_changes_later_answers_and_is_not_recorded(hook):
    url = hook()
    assert post(url + "/control/status/503") == 200
    assert post(url + "/a") == 503
    with urllib.request.urlopen(url + "/requests", timeout=5) as r:
        assert [g["path"] for g in json.loads(r.read())] == ["/a"]


def test_delay_and_refuse(hook):
    slow = hook("--delay", "0.5")
    started = time.monotonic()
    assert post(slow + "/a") == 200
    assert time.monotonic() - started >= 0.5
    refusing = hook("--refuse")
    with pytest.raises(Exception):
        urllib.request.urlopen(urllib.request.Request(refusing + "/a", data=b"{}", method="POST"), timeout=5)
