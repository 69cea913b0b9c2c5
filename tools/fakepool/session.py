"""One miner connection of fakepool: line I/O and the pool side of Stratum v1."""

import json
import socket
import struct
import threading

import shares
from jobs import SentJob

MAX_LINE = 64 * 1024  # a longer line from a miner closes the connection
SEND_TIMEOUT_SECONDS = 10
KEPT_SENT_JOBS = 64


class Session:
    """Owned by the Pool; its reader thread handles the miner's requests, any
    thread may send. `state` guards the fields a control command may change."""

    def __init__(self, pool, sock: socket.socket, session_id: int, extranonce1: str):
        self.pool = pool
        self.sock = sock
        self.session_id = session_id
        self.peer = "%s:%d" % sock.getpeername()[:2]
        self.write_lock = threading.Lock()
        self.state = threading.Lock()
        self.extranonce1 = extranonce1
        self.extranonce2_size = pool.extranonce2_size
        self.difficulty = pool.difficulty
        self.subscribed = False
        self.authorized = []  # worker names, in the order they were authorised
        self.version_mask = 0  # granted by mining.configure; 0 without version rolling
        self.configure_requests = []
        self.extranonce_subscribed = False
        self.sent = {}  # job id -> SentJob, as this connection received the job
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack("ll", SEND_TIMEOUT_SECONDS, 0))

    # ---- output ----

    def send_bytes(self, data: bytes):
        with self.write_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                self.close()

    def send_message(self, message: dict):
        self.send_bytes((json.dumps(message, separators=(",", ":")) + "\n").encode())

    def respond(self, request_id, result, error=None):
        wire_error = None if error is None else [error.code, error.message, None]
        self.send_message({"id": request_id, "result": result, "error": wire_error})

    def notify(self, method: str, params: list):
        self.send_message({"id": None, "method": method, "params": params})

    def send_job(self, job, clean: bool):
        with self.state:
            sent = SentJob(job, self.difficulty, self.extranonce1, self.extranonce2_size)
            self.sent[job.job_id] = sent
            while len(self.sent) > KEPT_SENT_JOBS:
                del self.sent[next(iter(self.sent))]
        self.notify("mining.notify", sent.notify_params(clean))

    def set_difficulty(self, difficulty: float):
        """Applies to the jobs sent after it."""
        with self.state:
            self.difficulty = difficulty
            subscribed = self.subscribed
        if subscribed:
            self.notify("mining.set_difficulty", [plain_number(difficulty)])

    def set_extranonce(self, extranonce1: str, extranonce2_size: int):
        """Applies to the jobs sent after it."""
        with self.state:
            self.extranonce1 = extranonce1
            self.extranonce2_size = extranonce2_size
        self.notify("mining.set_extranonce", [extranonce1, extranonce2_size])

    def sent_job(self, job_id: str):
        with self.state:
            return self.sent.get(job_id)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def describe(self) -> dict:
        with self.state:
            return {
                "id": self.session_id,
                "peer": self.peer,
                "extranonce1": self.extranonce1,
                "extranonce2_size": self.extranonce2_size,
                "difficulty": self.difficulty,
                "subscribed": self.subscribed,
                "authorized": list(self.authorized),
                "version_mask": "%08x" % self.version_mask,
                "configure": list(self.configure_requests),
                "extranonce_subscribed": self.extranonce_subscribed,
            }

    # ---- input ----

    def run(self):
        """Reads lines until the miner or the pool closes the connection."""
        buffer = b""
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
                buffer += data
                *lines, buffer = buffer.split(b"\n")
                for line in lines:
                    self.handle_line(line)
                if len(buffer) > MAX_LINE:
                    break
        except OSError:
            pass
        finally:
            self.close()
            self.sock.close()
            self.pool.forget(self)

    def handle_line(self, line: bytes):
        try:
            message = json.loads(line)
        except ValueError:
            return  # garbage is ignored, as pools do
        if not isinstance(message, dict) or not isinstance(message.get("method"), str):
            return  # a response from the miner, or not a request at all
        handler = HANDLERS.get(message["method"])
        params = message.get("params")
        params = params if isinstance(params, list) else []
        request_id = message.get("id")
        if handler is None:
            self.respond(request_id, None, shares.Reject(20, "Unknown method"))
        else:
            handler(self, request_id, params)

    def on_subscribe(self, request_id, params):
        with self.state:
            self.subscribed = True
            extranonce1, size = self.extranonce1, self.extranonce2_size
        subscription = "%x" % self.session_id
        details = [["mining.set_difficulty", subscription], ["mining.notify", subscription]]
        self.respond(request_id, [details, extranonce1, size])

    def on_configure(self, request_id, params):
        extensions = params[0] if params and isinstance(params[0], list) else []
        options = params[1] if len(params) > 1 and isinstance(params[1], dict) else {}
        with self.state:
            self.configure_requests.append(params)
        result = {name: False for name in extensions if isinstance(name, str)}
        if "version-rolling" in extensions and self.pool.version_rolling:
            mask = self.pool.version_mask & requested_mask(options)
            with self.state:
                self.version_mask = mask
            result["version-rolling"] = True
            result["version-rolling.mask"] = "%08x" % mask
            self.pool.note_configured_mask("%08x" % mask)
        self.respond(request_id, result)

    def on_authorize(self, request_id, params):
        worker = params[0] if params and isinstance(params[0], str) else ""
        with self.state:
            subscribed = self.subscribed
            granted = subscribed and bool(worker) and self.pool.accepts_worker(worker)
            first = granted and not self.authorized
            if granted and worker not in self.authorized:
                self.authorized.append(worker)
        if not subscribed:
            self.respond(request_id, False, shares.Reject(25, "Not subscribed"))
            return
        self.respond(request_id, granted)
        if first:
            self.set_difficulty(self.difficulty)
            self.send_job(self.pool.jobs.latest(), clean=True)

    def on_extranonce_subscribe(self, request_id, params):
        with self.state:
            self.extranonce_subscribed = True
        self.respond(request_id, True)

    def on_submit(self, request_id, params):
        extranonce1, error = shares.check_share(self, params, self.pool.jobs, self.pool.ledger)
        self.pool.ledger.record(params, extranonce1, error)
        self.pool.answer_submit(lambda: self.respond(request_id, error is None, error))


def plain_number(value: float):
    """1024.0 goes out as 1024, as pools write whole difficulties."""
    return int(value) if isinstance(value, float) and value.is_integer() else value


def requested_mask(options: dict) -> int:
    """The miner's mask; BIP310 lets a miner leave it out (then every bit may roll)."""
    text = options.get("version-rolling.mask", "ffffffff")
    try:
        return int(text, 16) & 0xFFFFFFFF if isinstance(text, str) else 0
    except ValueError:
        return 0


HANDLERS = {
    "mining.subscribe": Session.on_subscribe,
    "mining.configure": Session.on_configure,
    "mining.authorize": Session.on_authorize,
    "mining.extranonce.subscribe": Session.on_extranonce_subscribe,
    "mining.submit": Session.on_submit,
}
