"""Split proxy mode from end to end: the real orefold binary between
independent test miners and two tools/fakepool processes, each checking the
shares it gets itself."""
import json
import queue
import threading
import time

from conftest import free_port
from test_proxy import connect_miner, pool, wait_for  # noqa: F401  (pool is a fixture)

CREW_DIFFICULTY = 0.000002  # a share every ~9,000 hashes: ten Python miners keep up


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


class Crew:
    """Ten miners grinding and submitting on whatever job they have, each on
    its own thread, until stopped."""

    def __init__(self, port, count=10):
        self.miners = [connect_miner(port, f"rig{i}") for i in range(count)]
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.answered = 0
        self.refused = []
        self.threads = [threading.Thread(target=self._mine, args=(i, m), daemon=True)
                        for i, m in enumerate(self.miners)]
        for thread in self.threads:
            thread.start()

    def _mine(self, index, miner):
        job = miner.next_job()
        counter = 0
        while not self.stop.is_set() and not miner.closed.is_set():
            while not miner.jobs.empty():
                job = miner.jobs.get_nowait()
            counter += 1
            share = miner.grind(job, miner.share_target(), extranonce2_counter=counter)
            try:
                result, error = miner.submit(share, worker=f"rig{index}")
            except (ConnectionError, TimeoutError, OSError):
                return
            with self.lock:
                self.answered += 1
                if result is not True:
                    self.refused.append(error)

    def finish(self):
        self.stop.set()
        for thread in self.threads:
            thread.join(30)

    def expect_only_a_few_stale(self):
        """A slow miner may still be on a job the server no longer holds; any
        other refusal is a fault."""
        assert all(error["code"] == 21 for error in self.refused), self.refused
        assert len(self.refused) <= self.answered // 20, (len(self.refused), self.answered)


class JobFeeder:
    """Sends each pool a non-clean job at its own pace."""

    def __init__(self, pools_and_periods):
        self.stop = threading.Event()
        self.threads = [threading.Thread(target=self._feed, args=p, daemon=True)
                        for p in pools_and_periods]
        for thread in self.threads:
            thread.start()

    def _feed(self, fake, period):
        while not self.stop.wait(period):
            try:
                fake.control({"cmd": "notify", "clean": False})
            except OSError:
                pass  # the pool is down for the moment

    def finish(self):
        self.stop.set()
        for thread in self.threads:
            thread.join(10)


def accepted(fake):
    return fake.stats()["accepted"]


def start_split(orefold, pool, percent_a=70):
    pool_a = pool("--difficulty", str(CREW_DIFFICULTY))
    pool_b = pool("--difficulty", str(CREW_DIFFICULTY), "--extranonce1", "0e0f1011")
    port = free_port()
    orefold.write_config(split_config(pool_a.port, pool_b.port, port, percent_a))
    orefold.start()
    assert orefold.wait_for_log("stratum server started (split proxy mode)"), orefold.log_text()
    return pool_a, pool_b, port


def test_ten_miners_split_70_30_whatever_the_pools_job_rates(orefold, pool):
    pool_a, pool_b, port = start_split(orefold, pool)
    feeder = JobFeeder([(pool_a, 0.6), (pool_b, 0.15)])  # B sends four times as many jobs
    crew = Crew(port)
    assert wait_for(lambda: accepted(pool_a) + accepted(pool_b) >= 400, timeout=120), \
        (pool_a.stats(), pool_b.stats())
    crew.finish()
    feeder.finish()

    stats_a, stats_b = pool_a.stats(), pool_b.stats()
    assert stats_a["rejected"] == 0 and stats_b["rejected"] == 0, \
        (stats_a["last_reject"], stats_b["last_reject"])
    crew.expect_only_a_few_stale()
    # Both pools judge shares at the same difficulty, so the work is the count.
    share_a = 100 * stats_a["accepted"] / (stats_a["accepted"] + stats_b["accepted"])
    print(f"split: A {share_a:.1f}% of {stats_a['accepted'] + stats_b['accepted']} shares")
    assert 65 <= share_a <= 75, (stats_a["accepted"], stats_b["accepted"])


def test_work_fails_over_to_b_while_a_is_down_and_the_split_resumes(orefold, pool):
    pool_a, pool_b, port = start_split(orefold, pool)
    feeder = JobFeeder([(pool_a, 0.3), (pool_b, 0.3)])
    crew = Crew(port)
    assert wait_for(lambda: accepted(pool_a) >= 20 and accepted(pool_b) >= 5, timeout=60)

    pool_a.control({"cmd": "refuse", "seconds": 6})
    pool_a.control({"cmd": "drop"})
    # Whether A was active at that moment (a failover) or on standby, B takes all.
    assert orefold.wait_for_log("pool A disconnected:", timeout=10), orefold.log_text()[-3000:]
    time.sleep(2)  # shares already on their way to A are lost with its connection
    a_during, b_during = accepted(pool_a), accepted(pool_b)
    time.sleep(3)
    assert accepted(pool_a) == a_during, "no work goes to a pool that is down"
    assert accepted(pool_b) > b_during + 10, "all work goes to B"

    # A takes connections again: the client redials and the split resumes.
    assert wait_for(lambda: accepted(pool_a) > a_during + 10, timeout=60), \
        (pool_a.stats(), orefold.log_text()[-3000:])
    crew.finish()
    feeder.finish()
    assert pool_b.stats()["rejected"] == 0
    crew.expect_only_a_few_stale()
