"""Pass-through proxy mode from end to end: the real orefold binary gives each
independent test miner a connection of its own to tools/fakepool, authorised
under a worker of the configured account named after the miner."""
import json

from conftest import free_port
from stratum_miner import Miner
from test_proxy import connect_miner, mine_shares, pool, wait_for  # noqa: F401  (pool is a fixture)

ACCOUNT = "acct"
# The miner's name, and the worker the pool must see it as.
WORKERS = {"rig7": "acct.rig7", "acct.rig8": "acct.rig8", "acct2": "acct.acct2", "   ": "acct.0"}


def pass_through_config(pool_port, stratum_port):
    return json.dumps({
        "proxy": {"url": f"127.0.0.1:{pool_port}", "workerName": ACCOUNT, "password": "",
                  "passThrough": True},
        "stratum": {"port": stratum_port, "autoStart": True},
        "miningMode": "proxy",
    })


def pool_connection_of(fake, miner):
    clients = fake.control({"cmd": "clients"})["clients"]
    return next(c for c in clients if c["extranonce1"] == miner.extranonce1)


def test_each_miner_works_on_its_own_pool_connection_under_its_own_worker(orefold, pool):
    fake = pool("--extranonce2-size", "6")
    port = free_port()
    orefold.write_config(pass_through_config(fake.port, port))
    orefold.start()
    assert orefold.wait_for_log("stratum server started (proxy pass-through mode)"), \
        orefold.log_text()
    miners = {name: connect_miner(port, name) for name in WORKERS}

    clients = fake.control({"cmd": "clients"})["clients"]
    assert len(clients) == len(WORKERS), "one pool connection per miner"
    for name, miner in miners.items():
        assert miner.extranonce2_size == 6, "the miner rolls the pool's whole extranonce2"
        assert pool_connection_of(fake, miner)["authorized"] == [WORKERS[name]], name
    for name, miner in miners.items():
        mine_shares(miner, 2, name)
    assert wait_for(lambda: fake.stats()["accepted"] == 2 * len(WORKERS)), fake.stats()
    stats = fake.stats()
    assert stats["rejected"] == 0, stats["last_reject"]
    assert stats["overlaps"] == 0
    assert sorted(stats["by_worker"]) == sorted(WORKERS.values())


def test_a_pool_connection_that_drops_ends_only_its_own_miner(orefold, pool):
    fake = pool()
    port = free_port()
    orefold.write_config(pass_through_config(fake.port, port))
    orefold.start()
    assert orefold.wait_for_log("stratum server started (proxy pass-through mode)"), \
        orefold.log_text()
    dropped, kept = connect_miner(port, "rig1"), connect_miner(port, "rig2")
    fake.control({"cmd": "drop", "client": pool_connection_of(fake, dropped)["id"]})

    assert dropped.closed.wait(10), "the miner of the dropped connection is sent away"
    assert orefold.wait_for_log("[per-miner] upstream disconnected for rig1"), orefold.log_text()
    assert wait_for(lambda: fake.stats()["connections"] == 1), "its pool connection is not redialled"
    assert not kept.closed.is_set()
    mine_shares(kept, 1, "rig2")
    assert wait_for(lambda: fake.stats()["accepted"] == 1), fake.stats()
    again = connect_miner(port, "rig1")
    mine_shares(again, 1, "rig1")
    assert wait_for(lambda: fake.stats()["accepted"] == 2), fake.stats()


def test_an_unreachable_pool_is_answered_at_subscribe(orefold):
    port = free_port()
    orefold.write_config(pass_through_config(1, port))
    orefold.start()
    assert orefold.wait_for_log("stratum server started (proxy pass-through mode)"), \
        orefold.log_text()
    miner = Miner(port)
    result, error = miner.call("mining.subscribe", ["e2e-miner/1.0"])
    assert result is False
    assert error["code"] == 20
    assert error["message"].startswith("upstream unavailable: upstream subscribe: dial"), error
