"""Pool-wide state of fakepool: the miner sessions, jobs, counters and the
switches that the control interface turns. Thread-safe."""

import threading
import time

from jobs import JobBook
from session import Session
from shares import Ledger


class ExtranonceSource:
    """One extranonce1 per connection: the configured (or next set) value
    first, then that value with its last bytes replaced by a counter, never
    repeating one handed out before (while the counter has room)."""

    def __init__(self, base: str):
        self.base = base
        self.pending = base
        self.counter = 0
        self.issued = set()

    def set_next(self, value: str):
        self.base = value
        self.pending = value

    def take(self) -> str:
        if self.pending is not None:
            value, self.pending = self.pending, None
        else:
            value = self.derived()
        self.issued.add(value)
        return value

    def derived(self) -> str:
        width = min(2, len(self.base) // 2)
        room = 256**width
        for _ in range(room):
            self.counter += 1
            candidate = self.base[: len(self.base) - 2 * width] + "%0*x" % (2 * width, self.counter % room)
            if candidate not in self.issued:
                return candidate
        return self.base


class Pool:
    def __init__(self, args):
        self.extranonce2_size = args.extranonce2_size
        self.difficulty = args.difficulty
        self.version_mask = int(args.version_mask, 16)
        self.version_rolling = not args.no_version_rolling
        self.workers = set(args.workers.split(",")) if args.workers else None
        self.jobs = JobBook(args.txcount)
        self.ledger = Ledger()
        self.lock = threading.Lock()
        self.extranonces = ExtranonceSource(args.extranonce1)
        self.sessions = {}
        self.next_session_id = 0
        self.connections_total = 0
        self.refuse_until = 0.0
        self.submit_delay_ms = 0
        self.submit_never = False
        self.configured_masks = []

    # ---- used by sessions ----

    def accept(self, sock):
        with self.lock:
            if time.monotonic() < self.refuse_until:
                sock.close()
                return
            self.next_session_id += 1
            self.connections_total += 1
            session = Session(self, sock, self.next_session_id, self.extranonces.take())
            self.sessions[session.session_id] = session
        threading.Thread(target=session.run, daemon=True).start()

    def forget(self, session):
        with self.lock:
            self.sessions.pop(session.session_id, None)

    def accepts_worker(self, worker: str) -> bool:
        return self.workers is None or worker in self.workers

    def note_configured_mask(self, mask: str):
        with self.lock:
            self.configured_masks.append(mask)

    def answer_submit(self, respond):
        with self.lock:
            never, delay_ms = self.submit_never, self.submit_delay_ms
        if never:
            return
        if delay_ms <= 0:
            respond()
            return
        timer = threading.Timer(delay_ms / 1000.0, respond)
        timer.daemon = True
        timer.start()

    def live_sessions(self) -> list:
        with self.lock:
            return list(self.sessions.values())

    # ---- control actions ----

    def notify(self, clean: bool) -> str:
        job = self.jobs.new_job(clean)
        for session in self.live_sessions():
            if session.subscribed:
                session.send_job(job, clean)
        return job.job_id

    def set_difficulty(self, difficulty: float):
        with self.lock:
            self.difficulty = difficulty
        for session in self.live_sessions():
            session.set_difficulty(difficulty)

    def set_extranonce(self, extranonce1: str, extranonce2_size: int):
        with self.lock:
            self.extranonce2_size = extranonce2_size
        for session in self.live_sessions():
            session.set_extranonce(extranonce1, extranonce2_size)

    def set_next_extranonce1(self, extranonce1: str):
        with self.lock:
            self.extranonces.set_next(extranonce1)

    def broadcast(self, data: bytes):
        for session in self.live_sessions():
            session.send_bytes(data)

    def reconnect(self, params: list):
        for session in self.live_sessions():
            session.notify("client.reconnect", params)

    def drop(self, client=None) -> int:
        """Closes every connection, or only the one whose id is `client`."""
        sessions = [s for s in self.live_sessions() if client is None or s.session_id == client]
        for session in sessions:
            session.close()
        return len(sessions)

    def refuse(self, seconds: float):
        with self.lock:
            self.refuse_until = time.monotonic() + seconds

    def set_submit_answers(self, delay_ms=None, never=None):
        with self.lock:
            if delay_ms is not None:
                self.submit_delay_ms = delay_ms
            if never is not None:
                self.submit_never = never

    def stats(self) -> dict:
        sessions = [s.describe() for s in self.live_sessions()]
        with self.lock:
            summary = {
                "connections": len(sessions),
                "connections_total": self.connections_total,
                "subscribed": sum(1 for s in sessions if s["subscribed"]),
                "authorized": [w for s in sessions for w in s["authorized"]],
                "configured_masks": list(self.configured_masks),
            }
        summary.update(self.ledger.snapshot())
        return summary

    def clients(self) -> list:
        return [s.describe() for s in self.live_sessions()]
