"""Share checking and accounting for fakepool, as a pool checks forwarded work."""

import collections
import re
import threading
from dataclasses import dataclass

import work

NTIME_WINDOW = 7200  # seconds a share's ntime may run ahead of its job's
KEPT_SUBMITS = 100
HEX = re.compile(r"[0-9a-fA-F]*")


class Reject(Exception):
    def __init__(self, code: int, message: str):
        super().__init__(message)
        self.code = code
        self.message = message


@dataclass
class Submission:
    worker: str
    job_id: str
    extranonce2: str
    ntime: str
    nonce: str
    version_bits: object  # str, or None when not sent


def parse_submission(params) -> Submission:
    if not isinstance(params, list) or len(params) < 5:
        raise Reject(20, "Malformed submit")
    fields = params[:6]
    if not all(isinstance(f, str) for f in fields):
        raise Reject(20, "Malformed submit")
    version_bits = fields[5] if len(fields) == 6 else None
    return Submission(*fields[:5], version_bits)


def hex_word(text: str, what: str) -> int:
    """An 8-digit hex field (ntime, nonce, version bits) as a number."""
    if len(text) != 8 or not HEX.fullmatch(text):
        raise Reject(20, "Invalid %s" % what)
    return int(text, 16)


def check_extranonce2(text: str, size: int):
    if len(text) != 2 * size or not HEX.fullmatch(text):
        raise Reject(20, "Incorrect size of extranonce2")


def check_ntime(ntime: int, job_ntime: int):
    if not job_ntime <= ntime <= job_ntime + NTIME_WINDOW:
        raise Reject(20, "ntime out of range")


def rolled_version(job_version: int, version_bits, mask: int) -> int:
    """BIP310: the miner may change only the bits of the negotiated mask."""
    if version_bits is None:
        return job_version
    bits = hex_word(version_bits, "version bits")
    if bits & ~mask:
        raise Reject(20, "Version bits outside the negotiated mask")
    return (job_version & ~mask) | bits


def header_value(sent, submission: Submission, ntime: int, nonce: int, version: int) -> int:
    coinb1, coinb2 = sent.coinbase_parts()
    coinbase = coinb1 + bytes.fromhex(sent.extranonce1 + submission.extranonce2) + coinb2
    root = work.merkle_root(coinbase, sent.job.branch)
    job = sent.job
    return work.hash_value(work.header(version, job.prevhash, root, ntime, job.nbits, nonce))


class Ledger:
    """Counts outcomes and remembers which work was seen. Thread-safe."""

    def __init__(self):
        self.lock = threading.Lock()
        self.accepted = 0
        self.rejected = 0
        self.overlaps = 0
        self.last_reject = ""
        self.by_worker = collections.defaultdict(lambda: {"accepted": 0, "rejected": 0})
        self.by_extranonce = collections.defaultdict(lambda: {"accepted": 0, "rejected": 0})
        self.seen_work = set()
        self.accepted_work = set()
        self.submits = collections.deque(maxlen=KEPT_SUBMITS)

    def settle(self, key, meets_difficulty: bool):
        """Decides a well-formed share in one step, so that two racing copies
        of one share cannot both be accepted; returns a Reject or None."""
        with self.lock:
            if key in self.seen_work:
                self.overlaps += 1
            self.seen_work.add(key)
            if key in self.accepted_work:
                return Reject(22, "Duplicate share")
            if not meets_difficulty:
                return Reject(23, "Low difficulty share")
            self.accepted_work.add(key)
            return None

    def record(self, params, extranonce1: str, error):
        worker = params[0] if isinstance(params, list) and params and isinstance(params[0], str) else ""
        en2 = params[2].lower() if isinstance(params, list) and len(params) > 2 and isinstance(params[2], str) else ""
        outcome = "accepted" if error is None else "rejected"
        with self.lock:
            if error is None:
                self.accepted += 1
            else:
                self.rejected += 1
                self.last_reject = "%d %s" % (error.code, error.message)
            self.by_worker[worker][outcome] += 1
            self.by_extranonce["%s:%s" % (extranonce1, en2)][outcome] += 1
            self.submits.append(
                {
                    "params": params,
                    "extranonce1": extranonce1,
                    "accepted": error is None,
                    "error": None if error is None else [error.code, error.message],
                }
            )

    def snapshot(self) -> dict:
        with self.lock:
            return {
                "accepted": self.accepted,
                "rejected": self.rejected,
                "by_worker": dict(self.by_worker),
                "by_extranonce": dict(self.by_extranonce),
                "overlaps": self.overlaps,
                "last_reject": self.last_reject,
                "submits": list(self.submits),
            }


def check_share(miner, params, jobs, ledger: Ledger):
    """Checks one mining.submit from `miner` (a connection). Returns the
    extranonce1 the share is counted under (the one its job was sent with)
    and a Reject, or None when the share is accepted."""
    try:
        submission = parse_submission(params)
        if submission.worker not in miner.authorized:
            raise Reject(24, "Unauthorized worker")
        sent = miner.sent_job(submission.job_id)
        if sent is None or not jobs.is_live(submission.job_id):
            raise Reject(21, "Job not found")
        check_extranonce2(submission.extranonce2, sent.extranonce2_size)
        ntime = hex_word(submission.ntime, "ntime")
        check_ntime(ntime, sent.job.ntime)
        nonce = hex_word(submission.nonce, "nonce")
        version = rolled_version(sent.job.version, submission.version_bits, miner.version_mask)
    except Reject as reject:
        return miner.extranonce1, reject
    key = (submission.job_id, sent.extranonce1, submission.extranonce2.lower(), ntime, nonce, version)
    value = header_value(sent, submission, ntime, nonce, version)
    return sent.extranonce1, ledger.settle(key, work.meets_difficulty(value, sent.difficulty))
