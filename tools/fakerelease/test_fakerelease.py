"""Self-test of fakerelease: the record, the files and each switch answer as README.md says."""

import http.client
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import pytest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakerelease.py")
ASSET = bytes(range(256)) * 40
SIGNATURE = b"ab" * 64 + b"\n"
LATEST = "/repos/orefold/Orefold/releases/latest"


@pytest.fixture(scope="module")
def files():
    with tempfile.TemporaryDirectory() as tmp:
        asset, signature = os.path.join(tmp, "asset"), os.path.join(tmp, "asset.sig")
        open(asset, "wb").write(ASSET)
        open(signature, "wb").write(SIGNATURE)
        yield asset, signature


def start(*switches):
    proc = subprocess.Popen([sys.executable, SCRIPT, *switches], stdout=subprocess.PIPE, text=True)
    ready = json.loads(proc.stdout.readline())
    return proc, ready["feed"]


@pytest.fixture
def feed(files, request):
    switches = getattr(request, "param", [])
    proc, base = start("--asset", files[0], "--signature", files[1], *switches)
    yield base
    proc.terminate()
    assert proc.wait(timeout=10) == 0


def get(url, timeout=10):
    req = urllib.request.Request(url, headers={"User-Agent": "test"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def record(base):
    status, body = get(base + LATEST)
    assert status == 200
    return json.loads(body)


def test_record_and_files(feed):
    release = record(feed)
    assert release["tag_name"] == "v9.9.9"
    assert release["html_url"] == feed + "/orefold/Orefold/releases/tag/v9.9.9"
    urls = {a["name"]: a["browser_download_url"] for a in release["assets"]}
    assert get(urls["Orefold-linux-amd64"]) == (200, ASSET)
    assert get(urls["Orefold-linux-amd64.sig"]) == (200, SIGNATURE)
    conn = http.client.HTTPConnection(feed.removeprefix("http://"))
    conn.request("GET", LATEST)  # http.client sends no User-Agent of its own
    assert conn.getresponse().status == 403
    assert get(feed + "/elsewhere")[0] == 404


@pytest.mark.parametrize("feed", [["--feed-status", "403"]], indirect=True)
def test_feed_status(feed):
    conn = http.client.HTTPConnection(feed.removeprefix("http://"))
    conn.request("GET", LATEST, headers={"User-Agent": "t"})
    answer = conn.getresponse()
    assert (answer.status, answer.reason) == (403, "Forbidden")


@pytest.mark.parametrize("feed", [["--bad-signature", "--download-status", "404"]], indirect=True)
def test_bad_signature_and_download_status(feed):
    urls = {a["name"]: a["browser_download_url"] for a in record(feed)["assets"]}
    status, signature = get(urls["Orefold-linux-amd64.sig"])
    assert status == 200 and signature != SIGNATURE and len(signature) == len(SIGNATURE)
    assert get(urls["Orefold-linux-amd64"])[0] == 404


@pytest.mark.parametrize("feed", [["--no-asset"]], indirect=True)
def test_no_asset(feed):
    assets = record(feed)["assets"]
    assert [a["name"] for a in assets] == ["Orefold-source.tar.gz"]
    assert get(feed + "/download/v9.9.9/Orefold-linux-amd64")[0] == 404


def test_no_signature(files):
    proc, base = start("--asset", files[0])
    try:
        assert get(base + "/download/v9.9.9/Orefold-linux-amd64.sig")[0] == 404
    finally:
        proc.terminate()
        proc.wait(timeout=10)


@pytest.mark.parametrize("feed", [["--truncate"]], indirect=True)
def test_truncate(feed):
    with pytest.raises(http.client.IncompleteRead):
        get(feed + "/download/v9.9.9/Orefold-linux-amd64")


@pytest.mark.parametrize("feed", [["--slow-seconds", "1"]], indirect=True)
def test_slow(feed):
    started = time.monotonic()
    assert get(feed + "/download/v9.9.9/Orefold-linux-amd64") == (200, ASSET)
    assert time.monotonic() - started >= 0.9
