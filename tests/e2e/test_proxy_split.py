"""Split proxy mode from end to end: the real orefold binary between
independent test miners and two tools/fakepool processes, each checking the
shares it gets itself."""
import json
import queue
import time

from conftest import free_port
from test_proxy import connect_miner, pool, wait_for  # noqa: F401  (pool is a fixture)


def split_config(pool_a_port, pool_b_port, stratum_port, percent_a=70):
    return json.dumps({
        "proxy": {"url": f"127.0.0.1:{pool_a_port}", "workerName": "acct.a", "password": "x",
                  "split": {"enabled": True, "splitPercentA": percent_a,
                            "poolB": {"url": f"127.0.0.1:{pool_b_port}", "workerName": "acct.b",
                                      "password": "x"}}},
        "stratum": {"port": stratum_port, "autoStart": True},
        "miningMode": "proxy",
    })


def newest_job(miner):
    job = miner.next_job()
    while True:
        try:
            job = miner.jobs.get_nowait()
        except queue.Empty:
            return job


def test_shares_reach_both_pools_under_their_own_workers(orefold, pool):
    pool_a, pool_b = pool(), pool("--extranonce1", "0e0f1011")
    port = free_port()
    orefold.write_config(split_config(pool_a.port, pool_b.port, port))
    orefold.start()
    assert orefold.wait_for_log("stratum server started (split proxy mode)"), orefold.log_text()
    miners = [connect_miner(port, f"rig{i}") for i in range(2)]
    counter = 0
    for _ in range(12):
        pool_a.control({"cmd": "notify", "clean": False})
        pool_b.control({"cmd": "notify", "clean": False})
        time.sleep(0.1)
        for i, miner in enumerate(miners):
            counter += 1
            share = miner.grind(newest_job(miner), miner.share_target(), extranonce2_counter=counter)
            result, error = miner.submit(share, worker=f"rig{i}")
            assert result is True, error

    submitted = 2 * 12
    assert wait_for(lambda: pool_a.stats()["accepted"] + pool_b.stats()["accepted"] == submitted), \
        (pool_a.stats(), pool_b.stats())
    stats_a, stats_b = pool_a.stats(), pool_b.stats()
    assert stats_a["accepted"] > 0 and stats_b["accepted"] > 0, "work reaches both pools"
    assert stats_a["rejected"] == 0 and stats_b["rejected"] == 0
    assert list(stats_a["by_worker"]) == ["acct.a"]
    assert list(stats_b["by_worker"]) == ["acct.b"]


def test_unreachable_pool_b_fails_the_start_and_leaves_pool_a_closed(orefold, pool):
    pool_a = pool()
    port = free_port()
    orefold.write_config(split_config(pool_a.port, 1, port))
    orefold.start()
    assert orefold.wait_for_log("auto-start stratum failed: pool B connect:", timeout=30), \
        orefold.log_text()
    assert wait_for(lambda: pool_a.stats()["connections"] == 0)
