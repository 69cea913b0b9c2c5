"""Jobs of fakepool: the pool-wide job book and what one connection was sent."""

import os
import threading
import time
from dataclasses import dataclass

import work

VERSION = 0x20000000
NBITS = 0x207FFFFF  # very easy network target
START_HEIGHT = 100
KEPT_JOBS = 16  # jobs still accepted after later non-clean notifies


@dataclass(frozen=True)
class Job:
    job_id: str
    height: int
    prevhash: bytes  # internal byte order, as in the header
    branch: tuple  # merkle branch hashes, internal order
    version: int
    nbits: int
    ntime: int


@dataclass(frozen=True)
class SentJob:
    """A job as one connection received it: the difficulty and extranonce
    layout in force when it was sent decide how its shares are checked."""

    job: Job
    difficulty: float
    extranonce1: str
    extranonce2_size: int

    def coinbase_parts(self) -> tuple:
        return work.coinbase_parts(self.job.height, len(self.extranonce1) // 2 + self.extranonce2_size)

    def notify_params(self, clean: bool) -> list:
        coinb1, coinb2 = self.coinbase_parts()
        job = self.job
        return [
            job.job_id,
            work.swap_words(job.prevhash).hex(),
            coinb1.hex(),
            coinb2.hex(),
            [h.hex() for h in job.branch],
            "%08x" % job.version,
            "%08x" % job.nbits,
            "%08x" % job.ntime,
            clean,
        ]


class JobBook:
    """Creates jobs and remembers which ones shares may still name. Thread-safe."""

    def __init__(self, txcount: int):
        self.txcount = txcount
        self.lock = threading.Lock()
        self.counter = 0
        self.height = START_HEIGHT
        self.prevhash = os.urandom(32)
        self.live = {}  # job id -> Job, oldest first
        self.current = None
        self.new_job(clean=True)

    def new_job(self, clean: bool) -> Job:
        """A clean job starts a new block (new previous hash and height) and
        makes every earlier job stale; otherwise earlier jobs stay valid."""
        with self.lock:
            self.counter += 1
            if clean:
                self.live.clear()
                if self.current is not None:
                    self.height += 1
                    self.prevhash = os.urandom(32)
            txids = [os.urandom(32) for _ in range(self.txcount)]
            job = Job(
                job_id="%x" % self.counter,
                height=self.height,
                prevhash=self.prevhash,
                branch=tuple(work.merkle_branch(txids)),
                version=VERSION,
                nbits=NBITS,
                ntime=int(time.time()),
            )
            self.live[job.job_id] = job
            while len(self.live) > KEPT_JOBS:
                del self.live[next(iter(self.live))]
            self.current = job
            return job

    def latest(self) -> Job:
        with self.lock:
            return self.current

    def is_live(self, job_id: str) -> bool:
        with self.lock:
            return job_id in self.live
