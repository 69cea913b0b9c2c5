"""The history views' operations and downloads from end to end: found and rejected
blocks, miners kept as offline (across a restart), and the CSV exports streamed
from the database."""
import csv
import io
import json
import sqlite3
import time
import urllib.error
import urllib.request

from conftest import free_port, solo_config
from stratum_miner import Miner, target_from_bits
from test_bridge import call, page_address

NETWORK_BITS = "1f00ffff"


def result_of(port, token, op, args="[]"):
    status, answer = call(port, op, token, args)
    assert status == 200 and "result" in answer, answer
    return answer["result"]


def download(port, path, headers=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.status, dict(response.headers), response.read().decode()
    except urllib.error.HTTPError as refused:
        return refused.code, dict(refused.headers), refused.read().decode()


def wait_until(check, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    return check()


def test_blocks_offline_miners_and_their_exports(orefold, fakenode):
    node = fakenode("--bits", NETWORK_BITS)
    stratum_port = free_port()
    orefold.write_config(solo_config(node.rpc_port, stratum_port,
                                     zmq_block=f"tcp://127.0.0.1:{node.zmq_port}"))
    orefold.start()
    port, token = page_address(orefold)
    assert orefold.wait_for_log("stratum server started (solo mode"), orefold.log_text()

    miner = Miner(stratum_port)
    miner.subscribe()
    miner.configure_version_rolling()
    assert miner.authorize("bc1qrig.rig1")[0] is True
    job = miner.next_job()
    target = target_from_bits(job.nbits)
    assert miner.submit(miner.grind(job, target, extranonce2_counter=99))[0] is True
    assert orefold.wait_for_log("BLOCK ACCEPTED by node!"), orefold.log_text()
    # A second block on the same job builds on a tip that is gone: the node refuses it.
    assert miner.submit(miner.grind(job, target, extranonce2_counter=7))[0] is True
    assert orefold.wait_for_log("block REJECTED by node"), orefold.log_text()

    blocks = wait_until(lambda: len(result_of(port, token, "GetFoundBlocks")) == 2
                        and result_of(port, token, "GetFoundBlocks"))
    assert [b["accepted"] for b in blocks] == [False, True], blocks
    assert "bad-prevblk" in blocks[0]["rejectReason"]
    assert {b["worker"] for b in blocks} == {"bc1qrig.rig1"}
    assert blocks[1]["height"] == 201 and blocks[1]["reward"] > 0
    assert blocks[1]["explorerURL"] == ""

    status, headers, text = download(port, "/api/export/blocks.csv",
                                     {"Authorization": f"Bearer {token}"})
    assert status == 200 and headers["Content-Disposition"] == 'attachment; filename="blocks.csv"'
    rows = list(csv.DictReader(io.StringIO(text)))
    assert [(r["height"], r["accepted"]) for r in rows] == [("201", "yes"), ("201", "no")]

    miner.close()
    offline = wait_until(lambda: result_of(port, token, "GetOfflineMiners"))
    assert [(m["id"], m["workerName"], m["offline"]) for m in offline] == [
        ("offline:bc1qrig.rig1", "bc1qrig.rig1", True)]

    # Kept across a restart, until forgotten.
    assert orefold.stop() == 0
    orefold.start()
    port, token = page_address(orefold)
    assert [m["id"] for m in result_of(port, token, "GetOfflineMiners")] == ["offline:bc1qrig.rig1"]
    assert result_of(port, token, "ForgetMiner", '["offline:bc1qrig.rig1"]') is True
    assert result_of(port, token, "GetOfflineMiners") == []
    assert orefold.stop() == 0
    orefold.start()
    port, token = page_address(orefold)
    assert result_of(port, token, "GetOfflineMiners") == []


def test_share_export_streams_a_range_of_thousands_of_rows(orefold):
    orefold.start()
    page_address(orefold)
    assert orefold.stop() == 0  # the database now has its tables
    tricky = '=HYPERLINK("http://x.test"),rig'
    with sqlite3.connect(orefold.data_dir / "orefold.db") as db:
        db.executemany(
            "INSERT INTO shares (timestamp, miner_id, worker, difficulty, session_diff, accepted)"
            " VALUES (?, ?, ?, ?, ?, 1)",
            [(1_700_000_000 + i, f"s_{i % 3}", tricky if i == 10 else "rig1", 2.5, 1)
             for i in range(6000)])

    orefold.start()
    port, token = page_address(orefold)
    for refused_path in ("/api/export/shares.csv?from=1700000000",
                         f"/api/export/shares.csv?token={token}"):
        status, _, refused = download(port, refused_path)
        assert status == 401, refused

    status, headers, text = download(
        port, "/api/export/shares.csv?from=1700000005&to=1700005005",
        {"Authorization": f"Bearer {token}"})
    assert status == 200
    assert headers["Content-Type"] == "text/csv; charset=utf-8"
    assert headers["Transfer-Encoding"] == "chunked", "the rows are streamed, not buffered"
    rows = list(csv.reader(io.StringIO(text)))
    assert rows[0][:4] == ["time", "unix_time", "session", "worker"]
    assert len(rows) == 1 + 5000
    assert rows[1][1] == "1700000005" and rows[-1][1] == "1700005004"
    assert rows[6][3] == "'" + tricky, "a formula is guarded and the comma quoted"
