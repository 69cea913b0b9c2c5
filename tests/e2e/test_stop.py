"""A stop signal ends orefold cleanly whichever thread it reaches: started as a
shell starts it (no signal blocked), stopped early, mid-run and under share
load, every share answered true is in the database and the miners were told to
reconnect. scripts/test runs this file against the optimised build as well."""
import os
import signal
import sqlite3
import subprocess
import threading
import time

import pytest

from conftest import free_port, solo_config
from stratum_miner import Miner, grind_non_block_share

NO_BLOCK_BITS = "1d00ffff"  # real difficulty 1: test shares never find a block


def start_like_a_shell(orefold):
    """The child starts with an empty signal mask, whatever the test runner blocks."""
    orefold.proc = subprocess.Popen(
        [os.environ["OREFOLD_BIN"], *orefold.args], env=orefold.env(), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True,
        preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_SETMASK, []))
    return orefold


def stopped_cleanly(orefold, sig):
    started = time.monotonic()
    orefold.proc.send_signal(sig)
    code = orefold.proc.wait(timeout=10)
    assert code == 0, (code, orefold.proc.stderr.read())
    assert time.monotonic() - started < 10
    assert "Orefold shutting down" in orefold.log_text()


def accepted_rows(orefold):
    with sqlite3.connect(orefold.data_dir / "orefold.db") as db:
        return db.execute("SELECT COUNT(*) FROM shares WHERE accepted = 1").fetchone()[0]


def connect(port, worker):
    miner = Miner(port)
    miner.subscribe()
    assert miner.authorize(worker)[0] is True
    return miner, miner.next_job()


def start_solo(orefold, fakenode):
    node = fakenode("--bits", NO_BLOCK_BITS)
    port = free_port()
    orefold.write_config(solo_config(node.rpc_port, port))
    start_like_a_shell(orefold)
    assert orefold.wait_for_log("stratum server started (solo mode"), orefold.log_text()
    return port


def wait_until_it_catches(pid, sig, timeout=10.0):
    """Until the process has its stop handler: before main no program can catch a signal."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/status") as status:
            caught = next(line for line in status if line.startswith("SigCgt:"))
        if int(caught.split()[1], 16) & (1 << (sig - 1)):
            return
        time.sleep(0.002)
    raise TimeoutError("no stop handler")


def test_signal_at_start_up_still_stops_cleanly(orefold):
    start_like_a_shell(orefold)
    wait_until_it_catches(orefold.proc.pid, signal.SIGTERM)
    stopped_cleanly(orefold, signal.SIGTERM)
    assert orefold.config_file.exists()


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_stop_signal_keeps_every_share_and_tells_miners(orefold, fakenode, sig):
    miner, job = connect(start_solo(orefold, fakenode), "rig1")
    time.sleep(2)
    answered = sum(miner.submit(grind_non_block_share(miner, job, n))[0] is True
                   for n in range(1, 4))
    assert answered == 3
    stopped_cleanly(orefold, sig)
    assert miner.wait_for_notification("client.reconnect", timeout=5)
    assert accepted_rows(orefold) == answered
    miner.close()


def test_stop_under_share_load_keeps_every_share_answered_true(orefold, fakenode):
    port = start_solo(orefold, fakenode)
    miners = [connect(port, "rig1"), connect(port, "rig2")]
    shares = [[grind_non_block_share(m, j, n) for n in range(1, 301)] for m, j in miners]
    answered = [0, 0]

    def submit_all(index):
        m, _ = miners[index]
        for share in shares[index]:
            try:
                result, _ = m.submit(share, worker=f"rig{index + 1}")
            except (ConnectionError, TimeoutError, OSError):
                return
            answered[index] += result is True

    threads = [threading.Thread(target=submit_all, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    time.sleep(0.2)
    stopped_cleanly(orefold, signal.SIGTERM)
    for thread in threads:
        thread.join(timeout=30)
    assert sum(answered) > 0
    assert accepted_rows(orefold) == sum(answered)
    for m, _ in miners:
        m.close()


def test_second_signal_while_stopping_is_noted_and_the_stop_goes_on(orefold, fakenode):
    miner, _ = connect(start_solo(orefold, fakenode), "rig1")
    orefold.proc.send_signal(signal.SIGTERM)
    orefold.proc.send_signal(signal.SIGINT)
    assert orefold.proc.wait(timeout=10) == 0
    assert "Orefold shutting down" in orefold.log_text()
    assert "while stopping: the stop goes on" in orefold.proc.stderr.read()
    miner.close()
