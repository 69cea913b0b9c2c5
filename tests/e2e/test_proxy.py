"""Proxy mode from end to end: the real orefold binary between independent
test miners and tools/fakepool, which checks every share itself."""
import json
import time

import pytest

from conftest import free_port
from fakepool import FakePool
from stratum_miner import DIFF1_TARGET, Miner

POOL_DIFFICULTY = 0.00002  # a share every ~90,000 hashes: quick in Python
WORKER = "acct.proxy"


@pytest.fixture
def pool():
    started = []

    def start(*args):
        instance = FakePool("--difficulty", str(POOL_DIFFICULTY), "--extranonce1", "0a0b0c0d", *args)
        started.append(instance)
        return instance

    yield start
    for instance in started:
        instance.stop()


def proxy_config(pool_port, stratum_port, url=None, worker=WORKER):
    return json.dumps({
        "proxy": {"url": url if url is not None else f"stratum+tcp://127.0.0.1:{pool_port}",
                  "workerName": worker, "password": "x"},
        "stratum": {"port": stratum_port, "autoStart": True},
        "miningMode": "proxy",
    })


def start_proxy(orefold, pool_port, **kwargs):
    port = free_port()
    orefold.write_config(proxy_config(pool_port, port, **kwargs))
    orefold.start()
    return port


def connect_miner(port, worker):
    miner = Miner(port)
    miner.subscribe()
    result, error = miner.authorize(worker)
    assert result is True, error
    return miner


def wait_for(predicate, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def mine_shares(miner, count, worker):
    job = miner.next_job()
    for counter in range(1, count + 1):
        share = miner.grind(job, miner.share_target(), extranonce2_counter=counter)
        result, error = miner.submit(share, worker=worker)
        assert result is True, error


def test_miners_work_in_their_own_slices_and_the_pool_accepts_every_share(orefold, pool):
    fake = pool()
    port = start_proxy(orefold, fake.port)
    assert orefold.wait_for_log("stratum server started (proxy mode)"), orefold.log_text()
    miners = [connect_miner(port, f"rig{i}") for i in range(3)]
    assert len({m.extranonce1 for m in miners}) == 3
    assert all(m.extranonce1.startswith("0a0b0c0d") for m in miners)
    assert all(m.extranonce2_size == 6 for m in miners)
    for i, miner in enumerate(miners):
        mine_shares(miner, 2, f"rig{i}")

    assert wait_for(lambda: fake.stats()["accepted"] == 6), fake.stats()
    stats = fake.stats()
    assert stats["rejected"] == 0, stats["last_reject"]
    assert stats["overlaps"] == 0
    assert list(stats["by_worker"]) == [WORKER], "shares go up under the proxy's own worker"
    assert orefold.wait_for_log("[SHARE-FWD] miner=rig2 ACCEPTED")


def test_pool_drop_with_a_new_extranonce1_sends_miners_to_a_new_slice(orefold, pool):
    fake = pool()
    port = start_proxy(orefold, fake.port)
    assert orefold.wait_for_log("stratum server started (proxy mode)"), orefold.log_text()
    miner = connect_miner(port, "rig1")
    mine_shares(miner, 1, "rig1")
    fake.control({"cmd": "set_next_extranonce1", "extranonce1": "cafe0000"})
    fake.control({"cmd": "drop"})

    assert miner.wait_for_notification("client.reconnect") is not None
    assert miner.closed.wait(10), "the proxy closes the old connection"
    assert orefold.wait_for_log("new EN1=cafe0000"), orefold.log_text()
    again = connect_miner(port, "rig1")
    assert again.extranonce1.startswith("cafe0000")
    mine_shares(again, 1, "rig1")
    assert wait_for(lambda: fake.stats()["accepted"] == 2), fake.stats()
    assert fake.stats()["rejected"] == 0


@pytest.mark.parametrize("url, worker, message", [
    ("", WORKER, "proxy URL not configured"),
    (None, "", "proxy worker name not configured"),
    ("127.0.0.1:1", WORKER, "upstream connect: dial 127.0.0.1:1"),
])
def test_start_failures_are_reported(orefold, pool, url, worker, message):
    fake = pool()
    start_proxy(orefold, fake.port, url=url, worker=worker)
    assert orefold.wait_for_log(f"auto-start stratum failed: {message}", timeout=30), \
        orefold.log_text()
    assert fake.stats()["connections"] == 0


def test_a_pool_difficulty_rise_reaches_the_forwarding_rule(orefold, pool):
    fake = pool()
    port = start_proxy(orefold, fake.port)
    assert orefold.wait_for_log("stratum server started (proxy mode)"), orefold.log_text()
    miner = connect_miner(port, "rig1")
    mine_shares(miner, 1, "rig1")
    assert wait_for(lambda: fake.stats()["accepted"] == 1), fake.stats()

    fake.control({"cmd": "set_difficulty", "difficulty": 1000})
    fake.control({"cmd": "notify", "clean": True})
    assert miner.wait_for_notification("mining.set_difficulty")["params"] == [1000]
    job = miner.next_job(clean=True)
    # Found at the old difficulty, far below the new one: answered, kept local.
    share = miner.grind(job, int(DIFF1_TARGET / POOL_DIFFICULTY), extranonce2_counter=7)
    result, error = miner.submit(share, worker="rig1")
    assert result is True, error
    assert orefold.wait_for_log("meetsUpstream=false"), orefold.log_text()
    time.sleep(0.5)
    assert fake.stats()["accepted"] + fake.stats()["rejected"] == 1, "nothing below it goes up"


def test_submits_in_flight_when_the_pool_drops_are_answered_promptly(orefold, pool):
    fake = pool()
    port = start_proxy(orefold, fake.port)
    assert orefold.wait_for_log("stratum server started (proxy mode)"), orefold.log_text()
    miner = connect_miner(port, "rig1")
    fake.control({"cmd": "submit_never", "on": True})
    started = time.monotonic()
    mine_shares(miner, 2, "rig1")  # the miners' answers never wait for the pool
    assert wait_for(lambda: len(fake.stats()["submits"]) == 2), fake.stats()
    fake.control({"cmd": "drop"})
    assert orefold.wait_for_log("REJECTED reason=\"upstream disconnected\"", timeout=5), \
        orefold.log_text()
    assert time.monotonic() - started < 8, "not left to the 10 s request time-out"
