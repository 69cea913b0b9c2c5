"""Self-test of fakepool over its real sockets. Run: /usr/bin/python3 -m pytest tools/fakepool

The miner here has its own hashing so that a fault in the pool's share check
does not pass on both sides.
"""

import hashlib
import json
import os
import socket
import struct
import subprocess
import time

import pytest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakepool.py")
EASY = 0.000001  # a share in about 4,000 hashes


class Pool:
    def __init__(self, *extra):
        self.proc = subprocess.Popen(["/usr/bin/python3", SCRIPT, *extra], stdout=subprocess.PIPE, text=True)
        self.ports = json.loads(self.proc.stdout.readline())
        self.control_sock = socket.create_connection(("127.0.0.1", self.ports["control_port"]), timeout=10)
        self.control_file = self.control_sock.makefile("rwb")

    def control(self, **command):
        self.control_file.write((json.dumps(command) + "\n").encode())
        self.control_file.flush()
        reply = json.loads(self.control_file.readline())
        assert reply["ok"], reply
        return reply

    def stop(self):
        self.control_sock.close()
        self.proc.terminate()
        assert self.proc.wait(timeout=5) == 0


class Miner:
    """A Stratum v1 miner with verbs; keeps notifications apart from responses."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.file = self.sock.makefile("rwb")
        self.next_id = 0
        self.notifications = []

    def send_line(self, text: str):
        self.file.write(text.encode() + b"\n")
        self.file.flush()

    def request(self, method, *params):
        self.next_id += 1
        self.send_line(json.dumps({"id": self.next_id, "method": method, "params": list(params)}))
        while True:
            message = self.read()
            if message.get("id") == self.next_id:
                return message

    def read(self):
        line = self.file.readline()
        assert line, "pool closed the connection"
        message = json.loads(line)
        if message.get("method"):
            self.notifications.append(message)
        return message

    def notification(self, method):
        """The first unread notification of `method`, waiting for it if needed."""
        while True:
            for i, message in enumerate(self.notifications):
                if message["method"] == method:
                    return self.notifications.pop(i)["params"]
            self.read()

    def subscribe(self):
        result = self.request("mining.subscribe", "test/1")["result"]
        self.extranonce1, self.extranonce2_size = result[1], result[2]
        return result

    def handshake(self, worker="rig1", mask=None):
        if mask:
            self.request("mining.configure", ["version-rolling"], {"version-rolling.mask": mask})
        self.subscribe()
        assert self.request("mining.authorize", worker, "x")["result"] is True
        self.difficulty = self.notification("mining.set_difficulty")[0]
        return self.notification("mining.notify")

    def submit(self, *params):
        return self.request("mining.submit", *params)


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def header_hash(job, extranonce1, extranonce2, ntime, nonce, version):
    coinbase = bytes.fromhex(job[2] + extranonce1 + extranonce2 + job[3])
    root = sha256d(coinbase)
    for step in job[4]:
        root = sha256d(root + bytes.fromhex(step))
    prev = bytes.fromhex(job[1])
    prev = b"".join(prev[i : i + 4][::-1] for i in range(0, 32, 4))
    header = struct.pack("<I", version) + prev + root + struct.pack("<III", ntime, int(job[6], 16), nonce)
    return int.from_bytes(sha256d(header), "little")


def meets(value, difficulty):
    return value * difficulty <= 0xFFFF * 2**208


def find_nonce(miner, job, extranonce2, difficulty, version_bits=0, passing=True):
    """A nonce whose share meets (or, with passing=False, misses) `difficulty`."""
    version = int(job[5], 16) | version_bits
    ntime = int(job[7], 16)
    for nonce in range(1 << 32):
        value = header_hash(job, miner.extranonce1, extranonce2, ntime, nonce, version)
        if meets(value, difficulty) == passing:
            return "%08x" % nonce
    raise AssertionError("no nonce")


def share(miner, job, extranonce2=None, **kwargs):
    """Submit params of a share for `job` that meets the session difficulty."""
    extranonce2 = extranonce2 or "00" * miner.extranonce2_size
    nonce = find_nonce(miner, job, extranonce2, miner.difficulty, **kwargs)
    return ["rig1", job[0], extranonce2, job[7], nonce]


@pytest.fixture
def pool():
    p = Pool("--difficulty", str(EASY), "--extranonce1", "aabbccdd", "--extranonce2-size", "4")
    yield p
    p.stop()


def test_handshake(pool):
    miner = Miner(pool.ports["port"])
    configured = miner.request("mining.configure", ["version-rolling"], {"version-rolling.mask": "00ffff00"})
    assert configured["result"] == {"version-rolling": True, "version-rolling.mask": "00ffe000"}
    assert miner.subscribe()[1:] == ["aabbccdd", 4]
    assert miner.request("mining.extranonce.subscribe") == {"id": 3, "result": True, "error": None}
    miner.send_line("this is not json")
    assert miner.request("mining.authorize", "rig1", "x")["result"] is True
    assert [miner.read()["method"], miner.read()["method"]] == ["mining.set_difficulty", "mining.notify"]
    job = miner.notification("mining.notify")
    assert len(job) == 9 and job[8] is True and job[5:7] == ["20000000", "207fffff"]
    assert job[2].endswith("0164")  # BIP34 push of height 100 ends the first part
    assert len(job[4]) == 2  # three transactions besides the coinbase
    assert miner.request("mining.bogus")["error"] == [20, "Unknown method", None]
    client = pool.control(cmd="clients")["clients"][0]
    assert client["extranonce_subscribed"] and client["authorized"] == ["rig1"]
    assert pool.control(cmd="stats")["configured_masks"] == ["00ffe000"]


def test_refusals():
    p = Pool("--no-version-rolling", "--workers", "alice,bob")
    try:
        miner = Miner(p.ports["port"])
        assert miner.request("mining.configure", ["version-rolling"], {})["result"] == {"version-rolling": False}
        assert miner.request("mining.authorize", "alice", "x")["error"][0] == 25
        miner.subscribe()
        assert miner.request("mining.authorize", "mallory", "x")["result"] is False
        assert miner.request("mining.authorize", "bob", "x")["result"] is True
    finally:
        p.stop()


def test_accepted_share_is_counted(pool):
    miner = Miner(pool.ports["port"])
    job = miner.handshake()
    assert miner.submit(*share(miner, job, "0000002a")) == {"id": 3, "result": True, "error": None}
    stats = pool.control(cmd="stats")
    assert stats["accepted"] == 1 and stats["rejected"] == 0
    assert stats["by_worker"] == {"rig1": {"accepted": 1, "rejected": 0}}
    assert stats["by_extranonce"] == {"aabbccdd:0000002a": {"accepted": 1, "rejected": 0}}


def later_ntime(job, seconds):
    return "%08x" % (int(job[7], 16) + seconds)


def set_param(index, value):
    return lambda miner, job, params: params.__setitem__(index, value(job) if callable(value) else value)


def missing_nonce(miner, job, params):
    params[4] = find_nonce(miner, job, params[2], miner.difficulty, passing=False)


@pytest.mark.parametrize(
    "change,code",
    [
        (set_param(0, "someone"), 24),
        (set_param(1, "ffff"), 21),
        (set_param(2, "000000"), 20),  # extranonce2 one byte short
        (set_param(2, "0000 000"), 20),
        (set_param(3, lambda job: later_ntime(job, -1)), 20),
        (set_param(3, lambda job: later_ntime(job, 7201)), 20),
        (set_param(4, "123"), 20),
        (lambda miner, job, params: params.append("e0000000"), 20),  # outside the mask 1fffe000
        (missing_nonce, 23),
    ],
)
def test_rejects(pool, change, code):
    miner = Miner(pool.ports["port"])
    job = miner.handshake(mask="ffffffff")
    params = share(miner, job)
    change(miner, job, params)
    reply = miner.submit(*params)
    assert reply["result"] is False and reply["error"][0] == code, reply
    assert pool.control(cmd="stats")["rejected"] == 1


def test_duplicates_and_overlaps(pool):
    miner = Miner(pool.ports["port"])
    job = miner.handshake()
    params = share(miner, job, "0000abcd")
    assert miner.submit(*params)["result"] is True
    params[2] = params[2].upper()  # the same work, spelt differently
    assert miner.submit(*params)["error"] == [22, "Duplicate share", None]
    stats = pool.control(cmd="stats")
    assert (stats["accepted"], stats["rejected"], stats["overlaps"]) == (1, 1, 1)
    assert stats["last_reject"] == "22 Duplicate share"


def test_difficulty_applies_to_jobs_sent_after_it(pool):
    miner = Miner(pool.ports["port"])
    old_job = miner.handshake()
    pool.control(cmd="set_difficulty", difficulty=1e9)
    assert miner.notification("mining.set_difficulty") == [1e9]
    pool.control(cmd="notify", clean=False)
    new_job = miner.notification("mining.notify")
    assert miner.submit(*share(miner, old_job))["result"] is True
    reply = miner.submit(*share(miner, new_job))  # found at the old, easy difficulty
    assert reply["error"] == [23, "Low difficulty share", None]


def test_clean_job_makes_earlier_jobs_stale(pool):
    miner = Miner(pool.ports["port"])
    old_job = miner.handshake()
    pool.control(cmd="notify", clean=True)
    new_job = miner.notification("mining.notify")
    assert new_job[1] != old_job[1] and new_job[8] is True
    assert miner.submit(*share(miner, old_job))["error"][0] == 21
    assert miner.submit(*share(miner, new_job))["result"] is True


def test_rolled_version_inside_mask_is_accepted(pool):
    miner = Miner(pool.ports["port"])
    job = miner.handshake(mask="1fffe000")
    params = share(miner, job, version_bits=0x00ffe000) + ["00ffe000"]
    assert miner.submit(*params)["result"] is True


def test_extranonce_per_connection_and_set_extranonce(pool):
    first = Miner(pool.ports["port"])
    first.subscribe()
    second = Miner(pool.ports["port"])
    second.subscribe()
    assert first.extranonce1 == "aabbccdd"
    assert second.extranonce1 != "aabbccdd" and len(second.extranonce1) == 8
    pool.control(cmd="set_next_extranonce1", extranonce1="01020304")
    third = Miner(pool.ports["port"])
    assert third.subscribe()[1] == "01020304"

    first.request("mining.authorize", "rig1", "x")
    first.difficulty = first.notification("mining.set_difficulty")[0]
    first.notification("mining.notify")  # the job sent at authorize, before the change
    pool.control(cmd="set_extranonce", extranonce1="0f0f", extranonce2_size=2)
    assert first.notification("mining.set_extranonce") == ["0f0f", 2]
    first.extranonce1, first.extranonce2_size = "0f0f", 2
    pool.control(cmd="notify", clean=True)
    job = first.notification("mining.notify")
    assert first.submit(*share(first, job, "beef"))["result"] is True
    assert "0f0f:beef" in pool.control(cmd="stats")["by_extranonce"]


def test_connection_controls(pool):
    miner = Miner(pool.ports["port"])
    job = miner.handshake()
    pool.control(cmd="reconnect", host="127.0.0.1", port=1, wait=0)
    assert miner.notification("client.reconnect") == ["127.0.0.1", 1, 0]
    pool.control(cmd="send_raw", line='{"broken"', newline=True)
    assert miner.file.readline() == b'{"broken"\n'

    pool.control(cmd="submit_delay", ms=300)
    started = time.monotonic()
    assert miner.submit(*share(miner, job))["result"] is True
    assert time.monotonic() - started >= 0.3

    assert pool.control(cmd="drop")["dropped"] == 1
    assert miner.file.readline() == b""
    pool.control(cmd="refuse", seconds=5)
    refused = Miner(pool.ports["port"])
    assert refused.file.readline() == b""
