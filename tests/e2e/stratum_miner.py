"""A small Stratum v1 miner for end-to-end tests, written independently of the
server: it builds coinbases and headers from the notify fields and grinds real
nonces with hashlib."""
import hashlib
import json
import queue
import socket
import struct
import threading
import time

DIFF1_TARGET = (1 << 224) - 1


def sha256d(data: bytes) -> bytes:
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def target_from_bits(bits_hex: str) -> int:
    compact = int(bits_hex, 16)
    exponent, mantissa = compact >> 24, compact & 0x7FFFFF
    return mantissa << (8 * (exponent - 3)) if exponent > 3 else mantissa >> (8 * (3 - exponent))


def prevhash_to_header_bytes(stratum_prevhash: str) -> bytes:
    # Stratum sends the internal order with each 32-bit word byte-swapped.
    raw = bytes.fromhex(stratum_prevhash)
    return b"".join(raw[i:i + 4][::-1] for i in range(0, 32, 4))


class Job:
    def __init__(self, params):
        (self.job_id, self.prevhash, self.coinb1, self.coinb2, self.branches, self.version,
         self.nbits, self.ntime, self.clean) = params[:9]


class Share:
    def __init__(self, job, extranonce2, ntime, nonce, version_bits, hash_value):
        self.job, self.extranonce2, self.ntime = job, extranonce2, ntime
        self.nonce, self.version_bits, self.hash_value = nonce, version_bits, hash_value

    def difficulty(self):
        return DIFF1_TARGET / self.hash_value if self.hash_value else float("inf")


class Miner:
    def __init__(self, port, host="127.0.0.1", timeout=10.0, source=None):
        """`source`: the loopback address to connect from (a device's stand-in)."""
        self.sock = socket.create_connection((host, port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        self.sock.settimeout(None)
        self.responses = {}
        self.notifications = queue.Queue()
        self.jobs = queue.Queue()
        self.difficulty = None
        self.extranonce1 = None
        self.extranonce2_size = None
        self.version_mask = 0
        self.next_id = 1
        self.closed = threading.Event()
        self._cv = threading.Condition()
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

    # Protocol verbs -----------------------------------------------------------
    def subscribe(self, user_agent="e2e-miner/1.0"):
        result, error = self.call("mining.subscribe", [user_agent])
        assert error is None, error
        self.extranonce1, self.extranonce2_size = result[1], result[2]
        return result

    def configure_version_rolling(self, mask="1fffe000"):
        result, error = self.call("mining.configure",
                                  [["version-rolling"], {"version-rolling.mask": mask}])
        assert error is None, error
        if result.get("version-rolling"):
            self.version_mask = int(result["version-rolling.mask"], 16)
        return result

    def authorize(self, worker="rig1", password="x"):
        return self.call("mining.authorize", [worker, password])

    def submit(self, share, worker="rig1"):
        params = [worker, share.job.job_id, share.extranonce2, share.ntime,
                  f"{share.nonce:08x}"]
        if self.version_mask:
            params.append(f"{share.version_bits:08x}")
        return self.call("mining.submit", params)

    # Work ---------------------------------------------------------------------
    def next_job(self, timeout=15.0, clean=None):
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no job arrived")
            job = self.jobs.get(timeout=remaining)
            if clean is None or job.clean == clean:
                return job

    def grind(self, job, target, extranonce2_counter=1, max_tries=5_000_000):
        """Finds a nonce whose header hash is at or below `target`."""
        extranonce2 = f"{extranonce2_counter:0{2 * self.extranonce2_size}x}"
        coinbase = bytes.fromhex(job.coinb1 + self.extranonce1 + extranonce2 + job.coinb2)
        root = sha256d(coinbase)
        for branch in job.branches:
            root = sha256d(root + bytes.fromhex(branch))
        version_bits = (0x2000 & self.version_mask) if self.version_mask else 0
        version = (int(job.version, 16) & ~self.version_mask) | version_bits
        prefix = (struct.pack("<I", version) + prevhash_to_header_bytes(job.prevhash) + root +
                  struct.pack("<I", int(job.ntime, 16)) + struct.pack("<I", int(job.nbits, 16)))
        for nonce in range(max_tries):
            value = int.from_bytes(sha256d(prefix + struct.pack("<I", nonce)), "little")
            if value <= target:
                return Share(job, extranonce2, job.ntime, nonce, version_bits, value)
        raise RuntimeError("no nonce found")

    def share_target(self):
        return int(DIFF1_TARGET / self.difficulty)

    # Plumbing -----------------------------------------------------------------
    def call(self, method, params, timeout=15.0):
        with self._cv:
            request_id = self.next_id
            self.next_id += 1
        line = json.dumps({"id": request_id, "method": method, "params": params}) + "\n"
        self.sock.sendall(line.encode())
        with self._cv:
            if not self._cv.wait_for(lambda: request_id in self.responses or self.closed.is_set(),
                                     timeout):
                raise TimeoutError(f"no answer to {method}")
            if request_id not in self.responses:
                raise ConnectionError("connection closed")
            message = self.responses.pop(request_id)
        return message.get("result"), message.get("error")

    def wait_for_notification(self, method, timeout=15.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                message = self.notifications.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if message["method"] == method:
                return message
        raise TimeoutError(f"no {method}")

    def _read_loop(self):
        buffer = b""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    if line.strip():
                        self._dispatch(json.loads(line))
        except OSError:
            pass
        finally:
            self.closed.set()
            with self._cv:
                self._cv.notify_all()

    def _dispatch(self, message):
        method = message.get("method")
        if method is None:
            with self._cv:
                self.responses[message["id"]] = message
                self._cv.notify_all()
            return
        if method == "mining.set_difficulty":
            self.difficulty = message["params"][0]
        elif method == "mining.notify":
            self.jobs.put(Job(message["params"]))
        self.notifications.put(message)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def grind_non_block_share(miner, job, counter):
    """A share at the session difficulty that does not also find a block."""
    network_target = target_from_bits(job.nbits)
    while True:
        share = miner.grind(job, miner.share_target(), extranonce2_counter=counter)
        if share.hash_value > network_target:
            return share
        counter += 1000
