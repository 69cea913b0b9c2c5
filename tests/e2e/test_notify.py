"""Notifications from end to end: the real binary in solo mode against tools/fakenode, a test
miner, and tools/fakehook standing for every webhook channel (generic, ntfy, Discord, Telegram).
OREFOLD_NOTIFY_TIME_SCALE=120 turns 10 min of silence into 5 s and 2 min into 1 s."""
import json
import subprocess
import time
import urllib.request

import pytest

from conftest import SOURCE_DIR, free_port, solo_config, stop_process
from stratum_miner import grind_non_block_share, target_from_bits
from test_bridge import call, page_address
from test_proxy import pool  # noqa: F401  (a fixture)
from test_solo import connect_miner

NETWORK_BITS = "1f00ffff"  # a block about every 16 shares at the session difficulty
HARD_BITS = "1d00ffff"  # no block from a test miner's shares
TIME_SCALE = 120
TELEGRAM_TOKEN = "123456:e2e-telegram-token"


class FakeHook:
    def __init__(self, *args):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(SOURCE_DIR / "tools" / "fakehook" / "fakehook.py"), *args],
            stdout=subprocess.PIPE, text=True)
        self.url = json.loads(self.proc.stdout.readline())["url"]

    def requests(self, path_prefix=""):
        with urllib.request.urlopen(self.url + "/requests", timeout=5) as answer:
            return [r for r in json.loads(answer.read()) if r["path"].startswith(path_prefix)]

    def wait_for(self, predicate, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self.requests()
            if predicate(got):
                return got
            time.sleep(0.1)
        return self.requests()


@pytest.fixture
def fakehook():
    started = []

    def start(*args):
        hook = FakeHook(*args)
        started.append(hook)
        return hook

    yield start
    for hook in started:
        stop_process(hook.proc)


def channels(url, kinds=()):
    kinds = list(kinds)
    return {
        "webhook": {"enabled": True, "url": url + "/webhook", "kinds": kinds},
        "ntfy": {"enabled": True, "url": url + "/ntfy/orefold", "kinds": kinds},
        "discord": {"enabled": True, "url": url + "/discord", "kinds": kinds},
        "telegram": {"enabled": True, "token": TELEGRAM_TOKEN, "chatId": "42", "kinds": kinds},
        "telegramAPI": url + "/tg",
    }


def start_solo(orefold, node, notify, monkeypatch):
    monkeypatch.setenv("OREFOLD_NOTIFY_TIME_SCALE", str(TIME_SCALE))
    port = free_port()
    config = json.loads(solo_config(node.rpc_port, port,
                                    zmq_block=f"tcp://127.0.0.1:{node.zmq_port}"))
    config["notify"] = notify
    orefold.write_config(json.dumps(config))
    orefold.start()
    page = page_address(orefold)
    assert orefold.wait_for_log("stratum server started (solo mode"), orefold.log_text()
    return port, page


def submit_share(miner, worker, counter):
    job = miner.next_job() if not hasattr(miner, "last_job") else miner.last_job
    miner.last_job = job
    result, error = miner.submit(grind_non_block_share(miner, job, counter), worker=worker)
    assert result is True, error


def kinds_of(requests):
    return [json.loads(r["body"])["kind"] for r in requests]


def test_a_block_reaches_every_webhook_channel_once_with_its_height(orefold, fakenode, fakehook,
                                                                    monkeypatch):
    node = fakenode("--bits", NETWORK_BITS)
    hook = fakehook()
    port, (ui_port, token) = start_solo(orefold, node, channels(hook.url, ["block-found"]),
                                        monkeypatch)
    miner = connect_miner(port, "rig1")
    job = miner.next_job()
    block_share = miner.grind(job, target_from_bits(job.nbits), extranonce2_counter=99)
    result, error = miner.submit(block_share)
    assert result is True, error
    assert orefold.wait_for_log("BLOCK ACCEPTED by node!"), orefold.log_text()

    got = hook.wait_for(lambda r: len(r) >= 4)
    time.sleep(1.5)  # longer than the scaled minute: a duplicate would have arrived
    got = hook.requests()
    paths = sorted(r["path"] for r in got)
    assert paths == sorted(["/webhook", "/ntfy/orefold", "/discord",
                            f"/tg/bot{TELEGRAM_TOKEN}/sendMessage"]), paths
    generic = json.loads(next(r for r in got if r["path"] == "/webhook")["body"])
    assert generic["kind"] == "block-found" and generic["count"] == 1
    height = generic["figures"]["height"]
    assert height > 0
    assert generic["figures"]["worker"] == "rig1" and generic["figures"]["reward"] > 0, generic
    for request in got:
        assert str(height) in request["body"], request
    telegram = json.loads(next(r for r in got if r["path"].startswith("/tg"))["body"])
    assert telegram["chat_id"] == "42"

    status, history = call(ui_port, "GetNotifications", token, "[10]")
    assert status == 200
    block = next(n for n in history["result"] if n["kind"] == "block-found")
    deadline = time.monotonic() + 5
    while len(block["delivery"]) < 4 and time.monotonic() < deadline:
        time.sleep(0.1)
        block = next(n for n in call(ui_port, "GetNotifications", token, "[10]")[1]["result"]
                     if n["kind"] == "block-found")
    assert block["delivery"] == {"webhook": "sent", "ntfy": "sent", "discord": "sent",
                                 "telegram": "sent"}
    config = call(ui_port, "GetConfig", token)[1]["result"]["notify"]
    assert config["telegram"]["token"] != TELEGRAM_TOKEN
    for channel in ("webhook", "ntfy", "discord"):
        assert hook.url not in config[channel]["url"]
    miner.close()
    assert orefold.stop() == 0
    assert TELEGRAM_TOKEN not in orefold.log_text()


def start_watching_miners(orefold, fakenode, fakehook, monkeypatch):
    """Solo mode with only the offline and back events sent to a webhook; (Stratum port, hook)."""
    node = fakenode("--bits", HARD_BITS)
    hook = fakehook()
    notify = {"webhook": {"enabled": True, "url": hook.url + "/webhook",
                          "kinds": ["miner-offline", "miner-online"]}}
    port, _ = start_solo(orefold, node, notify, monkeypatch)
    return port, hook


def test_a_miner_that_stops_submitting_is_offline_once_and_back_once(orefold, fakenode, fakehook,
                                                                   monkeypatch):
    port, hook = start_watching_miners(orefold, fakenode, fakehook, monkeypatch)
    miner = connect_miner(port, "quiet")
    submit_share(miner, "quiet", 1)
    got = hook.wait_for(lambda r: len(r) >= 1, timeout=15)  # 10 min / 120 = 5 s of silence
    assert kinds_of(got) == ["miner-offline"]
    assert json.loads(got[0]["body"])["figures"]["worker"] == "quiet"
    time.sleep(2)  # still silent: no second offline
    assert kinds_of(hook.requests()) == ["miner-offline"]
    submit_share(miner, "quiet", 2)
    got = hook.wait_for(lambda r: len(r) >= 2)
    submit_share(miner, "quiet", 3)
    time.sleep(1.5)
    assert kinds_of(hook.requests()) == ["miner-offline", "miner-online"]
    miner.close()


def test_a_miner_that_reconnects_within_the_grace_raises_nothing(orefold, fakenode, fakehook,
                                                                 monkeypatch):
    port, hook = start_watching_miners(orefold, fakenode, fakehook, monkeypatch)
    miner = connect_miner(port, "flaky")
    submit_share(miner, "flaky", 1)
    miner.close()
    time.sleep(0.3)  # well inside the 1 s (2 min / 120) to come back
    miner = connect_miner(port, "flaky")
    for counter in range(2, 6):  # sharing on, past the grace and the silence limit's start
        submit_share(miner, "flaky", counter)
        time.sleep(0.8)
    assert hook.requests() == []
    miner.close()


def test_a_receiver_answering_500_is_retried_three_times_then_marked_failed(orefold, fakenode,
                                                                          fakehook, monkeypatch):
    node = fakenode("--bits", HARD_BITS)
    hook = fakehook("--status", "500")
    notify = {"webhook": {"enabled": True, "url": hook.url + "/webhook",
                          "kinds": ["miner-offline"]}}
    port, (ui_port, token) = start_solo(orefold, node, notify, monkeypatch)
    miner = connect_miner(port, "gone")
    submit_share(miner, "gone", 1)
    miner.close()  # never back: offline after 1 s

    got = hook.wait_for(lambda r: len(r) >= 4)
    time.sleep(1)
    assert kinds_of(hook.requests()) == ["miner-offline"] * 4  # the first try and three retries
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        history = call(ui_port, "GetNotifications", token, "[10]")[1]["result"]
        offline = [n for n in history if n["kind"] == "miner-offline"]
        if offline and offline[0]["delivery"]:
            break
        time.sleep(0.1)
    assert offline[0]["delivery"] == {"webhook": "failed"}
    assert orefold.wait_for_log("miner-offline via webhook failed: answered 500")

    test = call(ui_port, "TestNotifyChannel", token, '["webhook"]')[1]["result"]
    assert test["ok"] is False and "500" in test["answer"]
    # Headless, there is no desktop to take a notification, and the test says so.
    desktop = call(ui_port, "TestNotifyChannel", token, '["desktop"]')[1]["result"]
    assert desktop["ok"] is False and desktop["answer"].startswith("no desktop"), desktop


def test_split_failover_and_return_are_told_once_each(orefold, pool, fakehook, monkeypatch):
    from test_proxy_split import split_config
    hook = fakehook()
    pool_a = pool()
    pool_b = pool("--extranonce1", "0e0f1011")
    monkeypatch.setenv("OREFOLD_STATS_TIME_SCALE", "5")  # the pools looked at every second
    config = json.loads(split_config(pool_a.port, pool_b.port, free_port()))
    config["notify"] = {"webhook": {"enabled": True, "url": hook.url + "/webhook",
                                    "kinds": ["pool-failover", "pool-return", "pool-down",
                                              "pool-up"]}}
    orefold.write_config(json.dumps(config))
    orefold.start()
    assert orefold.wait_for_log("stratum server started (split proxy mode)"), orefold.log_text()
    time.sleep(2)  # both pools seen up

    pool_a.control({"cmd": "refuse", "seconds": 4})
    pool_a.control({"cmd": "drop"})
    got = hook.wait_for(lambda r: len(r) >= 2, timeout=60)
    time.sleep(2)
    got = hook.requests()
    assert kinds_of(got) == ["pool-failover", "pool-return"], [r["body"] for r in got]
    assert json.loads(got[0]["body"])["figures"]["pool"] == "A"
