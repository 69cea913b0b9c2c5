"""Solo mining from end to end: the real orefold binary, tools/fakenode as the
node and an independent test miner grinding real shares."""
import sqlite3
import time

from conftest import PAYOUT_SCRIPT, free_port, solo_config
from stratum_miner import Miner, grind_non_block_share, target_from_bits

NETWORK_BITS = "1f00ffff"  # a block about every 16 shares at the session difficulty


def start_solo(orefold, node, zmq=True, fallback_poll_sec=0, zmq_block=None):
    port = free_port()
    if zmq_block is None:
        zmq_block = f"tcp://127.0.0.1:{node.zmq_port}" if zmq else ""
    orefold.write_config(solo_config(node.rpc_port, port, zmq_block=zmq_block,
                                     fallback_poll_sec=fallback_poll_sec))
    orefold.start()
    assert orefold.wait_for_log("stratum server started (solo mode"), orefold.log_text()
    return port


def connect_miner(port, worker="rig1"):
    miner = Miner(port)
    miner.subscribe()
    miner.configure_version_rolling()
    result, error = miner.authorize(worker)
    assert result is True, error
    return miner


def test_shares_and_a_block_reach_node_and_database(orefold, fakenode):
    node = fakenode("--bits", NETWORK_BITS)
    port = start_solo(orefold, node)
    miner = connect_miner(port)
    job = miner.next_job()
    assert PAYOUT_SCRIPT in job.coinb2, "the coinbase pays the configured address"
    assert b"/e2e/".hex() in job.coinb1, "the coinbase carries the tag"

    for counter in range(1, 6):
        result, error = miner.submit(grind_non_block_share(miner, job, counter))
        assert result is True, error

    block_share = miner.grind(job, target_from_bits(job.nbits), extranonce2_counter=99)
    result, error = miner.submit(block_share)
    assert result is True, error
    assert orefold.wait_for_log("BLOCK ACCEPTED by node!"), orefold.log_text()
    stats = node.call("getsubmitstats")
    assert stats["accepted"] == 1, stats
    new_job = miner.next_job(clean=True)
    assert new_job.prevhash != job.prevhash

    assert orefold.stop() == 0
    assert miner.wait_for_notification("client.reconnect", timeout=5)
    with sqlite3.connect(orefold.data_dir / "orefold.db") as db:
        assert db.execute("SELECT COUNT(*) FROM shares WHERE accepted = 1").fetchone()[0] == 6
        assert db.execute("SELECT COUNT(*) FROM blocks").fetchone()[0] == 1
    assert "Orefold shutting down" in orefold.log_text()
    miner.close()


def wait_for_new_tip_job(miner, old_prevhash, timeout=15.0):
    deadline = time.monotonic() + timeout
    while True:
        job = miner.next_job(timeout=max(0.1, deadline - time.monotonic()), clean=True)
        if job.prevhash != old_prevhash:
            return job


def test_node_block_reaches_miners_through_zmq(orefold, fakenode):
    node = fakenode()
    port = start_solo(orefold, node)
    miners = [connect_miner(port, f"rig{i}") for i in range(2)]
    first = [m.next_job() for m in miners]
    node.call("generate", [1])
    for miner, job in zip(miners, first):
        wait_for_new_tip_job(miner, job.prevhash)
    assert orefold.wait_for_log("new block template (zmq)")
    for miner in miners:
        miner.close()


def test_without_zmq_the_fast_poll_applies_blocks(orefold, fakenode):
    node = fakenode("--no-zmq")
    port = start_solo(orefold, node, zmq=False)
    miner = connect_miner(port)
    job = miner.next_job()
    node.call("generate", [1])
    wait_for_new_tip_job(miner, job.prevhash, timeout=10)
    assert orefold.wait_for_log("new block template (poll)")
    miner.close()


def test_silent_zmq_falls_back_to_polling(orefold, fakenode):
    node = fakenode("--no-zmq")
    silent = f"tcp://127.0.0.1:{free_port()}"
    port = start_solo(orefold, node, zmq_block=silent, fallback_poll_sec=1)
    miner = connect_miner(port)
    job = miner.next_job()
    node.call("generate", [1])
    wait_for_new_tip_job(miner, job.prevhash, timeout=10)
    assert orefold.wait_for_log("ZMQ appears to have missed it")
    assert "new block template (poll-fallback)" in orefold.log_text()
    miner.close()


def test_recent_jobs_stay_valid_and_evicted_jobs_are_stale(orefold, fakenode):
    node = fakenode("--bits", NETWORK_BITS)
    port = start_solo(orefold, node)
    miner = connect_miner(port)
    old_job = miner.next_job()
    share_on_old = grind_non_block_share(miner, old_job, 1)
    prevhash = old_job.prevhash
    node.call("generate", [1])
    prevhash = wait_for_new_tip_job(miner, prevhash).prevhash
    result, error = miner.submit(share_on_old)
    assert result is True, error

    oldest_share = grind_non_block_share(miner, old_job, 5000)
    for _ in range(10):  # ten newer jobs push the old one out of the table
        node.call("generate", [1])
        prevhash = wait_for_new_tip_job(miner, prevhash).prevhash
    result, error = miner.submit(oldest_share)
    assert result is False
    assert error["code"] == 21, error
    miner.close()


def test_unreachable_node_at_start_then_work_arrives(orefold, fakenode):
    rpc_port = free_port()
    stratum_port = free_port()
    orefold.write_config(solo_config(rpc_port, stratum_port))
    orefold.start()
    assert orefold.wait_for_log("initial block template fetch failed")
    assert orefold.wait_for_log("stratum server started (solo mode, poll)")
    miner = connect_miner(stratum_port)
    assert miner.jobs.empty()
    fakenode("--no-zmq", rpc_port=rpc_port)
    job = miner.next_job(timeout=15)
    assert job.clean
    miner.close()


def clean_jobs_by_tip(miner):
    counts = {}
    while not miner.jobs.empty():
        job = miner.jobs.get()
        if job.clean:
            counts[job.prevhash] = counts.get(job.prevhash, 0) + 1
    return counts


def test_each_block_reaches_miners_as_one_clean_job(orefold, fakenode):
    # The node refresh (every 3 s here) sets the shown height to the tip's: a
    # template for a tip already mined must still not go out as a new block.
    orefold.env = lambda base=orefold.env: base() | {"OREFOLD_STATS_TIME_SCALE": "10"}
    node = fakenode()
    port = start_solo(orefold, node, fallback_poll_sec=1)
    miners = [connect_miner(port, f"rig{i}") for i in range(2)]
    prevhash = miners[0].next_job().prevhash
    miners[1].next_job()
    for _ in range(5):
        node.call("generate", [1])
        time.sleep(2.5)  # two fallback polls: a repeated clean job would come by now
    node.call("silencezmq", [1])
    node.call("generate", [1])
    missed = f"poll fallback broadcast height={node.call('getblockcount') + 1}"
    assert orefold.wait_for_log(missed, timeout=10), orefold.log_text()
    time.sleep(2.5)

    for miner in miners:
        counts = clean_jobs_by_tip(miner)
        assert prevhash not in counts
        assert len(counts) == 6 and set(counts.values()) == {1}, counts
    for miner in miners:
        miner.close()
