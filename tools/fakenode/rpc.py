"""JSON-RPC 1.0 over HTTP with basic authentication, and fault injection.

Node methods: getblocktemplate, submitblock, getbestblockhash, getblockcount,
getblockchaininfo, getmininginfo, getnetworkinfo, validateaddress.
Control methods (not found on real nodes): generate, addtransactions,
failnext, restartzmq, silencezmq, getsubmitstats, getlastpublish, getauthlog.
"""

import base64
import collections
import hmac
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import bitcoin as btc
from chain import Chain, RawJson

RPC_INVALID_PARAMETER = -8
RPC_DESERIALIZATION_ERROR = -22
RPC_METHOD_NOT_FOUND = -32601
RPC_PARSE_ERROR = -32700
RPC_MISC_ERROR = -1

FAULT_MODES = ("close", "garbage", "truncate", "hang", "error200") + tuple("status:%d" % c for c in range(100, 600))
HANG_LIMIT_SECONDS = 60


class RpcError(Exception):
    def __init__(self, code: int, message: str):
        super().__init__(message)
        self.code = code
        self.message = message


class Faults:
    """A queue of faults applied to the next requests, one per request."""

    def __init__(self):
        self.lock = threading.Lock()
        self.pending = []

    def add(self, count: int, mode: str):
        if mode not in FAULT_MODES:
            raise RpcError(RPC_INVALID_PARAMETER, "unknown fault mode %s" % mode)
        with self.lock:
            self.pending.extend([mode] * max(count, 0))

    def take(self):
        with self.lock:
            return self.pending.pop(0) if self.pending else None


class AuthLog:
    """The logins of the most recent requests, accepted or not, so that a test
    can see which credentials a client really sent."""

    LIMIT = 1000

    def __init__(self):
        self.lock = threading.Lock()
        self.entries = collections.deque(maxlen=self.LIMIT)

    def add(self, header: str, accepted: bool):
        user, password = None, None
        if header.startswith("Basic "):
            try:
                user, _, password = base64.b64decode(header[6:], validate=True).decode().partition(":")
            except ValueError:
                pass
        with self.lock:
            self.entries.append({"user": user, "password": password, "accepted": accepted})

    def snapshot(self):
        with self.lock:
            return list(self.entries)


class NodeService:
    """Answers the RPC methods from the chain; the publisher is optional."""

    def __init__(self, chain: Chain, publisher, faults: Faults):
        self.chain = chain
        self.publisher = publisher
        self.faults = faults
        self.auth_log = AuthLog()

    def call(self, method: str, params):
        handler = getattr(self, "m_" + method, None) if method.isidentifier() else None
        if handler is None:
            raise RpcError(RPC_METHOD_NOT_FOUND, "Method not found")
        if not isinstance(params, list):
            params = [] if params is None else [params]
        return handler(params)

    # ---- node methods --------------------------------------------------

    def m_getblocktemplate(self, params):
        request = params[0] if params else {}
        if not isinstance(request, dict):
            raise RpcError(RPC_INVALID_PARAMETER, "Invalid template request")
        rules = request.get("rules") or []
        if self.chain.opts.segwit and "segwit" not in rules:
            raise RpcError(
                RPC_INVALID_PARAMETER,
                'getblocktemplate must be called with the segwit rule set (call with {"rules": ["segwit"]})',
            )
        return self.chain.template(rules)

    def m_submitblock(self, params):
        if not params or not isinstance(params[0], str):
            raise RpcError(RPC_MISC_ERROR, "submitblock needs the block hex")
        try:
            return self.chain.submit(bytes.fromhex(params[0]))
        except (ValueError, btc.DecodeError):
            raise RpcError(RPC_DESERIALIZATION_ERROR, "Block decode failed") from None

    def m_getbestblockhash(self, _params):
        return self.chain.tip_hex()

    def m_getblockcount(self, _params):
        return self.chain.height()

    def m_getblockchaininfo(self, _params):
        height = self.chain.height()
        return {
            "chain": self.chain.opts.chain_name,
            "blocks": height,
            "headers": height,
            "bestblockhash": self.chain.tip_hex(),
            "difficulty": self.chain.difficulty(),
            "verificationprogress": 1.0,
            "pruned": False,
            "initialblockdownload": False,
        }

    def m_getmininginfo(self, _params):
        info = {
            "blocks": self.chain.height(),
            "difficulty": self.chain.difficulty(),
            "networkhashps": self.chain.difficulty() * 2**32 / 600,
            "pooledtx": self.chain.pooled(),
            "chain": self.chain.opts.chain_name,
        }
        if self.chain.opts.multi_algo:
            info["pow_algo"] = "sha256d"
            info["difficulties"] = {"sha256d": self.chain.difficulty(), "scrypt": 1234.5}
            info["networkhashesps"] = {"sha256d": info["networkhashps"], "scrypt": 9.5e9}
        return info

    def m_getnetworkinfo(self, _params):
        return {
            "version": 270000,
            "subversion": "/FakeNode:0.1.0/",
            "protocolversion": 70016,
            "connections": 0,
        }

    def m_validateaddress(self, params):
        address = params[0] if params and isinstance(params[0], str) else ""
        witness = address.lower().startswith(("bcrt1", "bc1", "tb1"))
        script = address[:1] in ("2", "3")
        valid = len(address) >= 26 and address.isalnum()
        if not valid:
            return {"isvalid": False}
        return {"isvalid": True, "address": address, "isscript": script, "iswitness": witness}

    # ---- control methods -----------------------------------------------

    def m_generate(self, params):
        count = int(params[0]) if params else 1
        return self.chain.generate(count)

    def m_addtransactions(self, params):
        count = int(params[0]) if params else 1
        return self.chain.add_transactions(count)

    def m_failnext(self, params):
        count = int(params[0]) if params else 1
        mode = str(params[1]) if len(params) > 1 else "close"
        self.faults.add(count, mode)
        return None

    def m_restartzmq(self, params):
        if self.publisher is None:
            raise RpcError(RPC_MISC_ERROR, "no zmq publisher")
        down_ms = int(params[0]) if params else 500
        self.publisher.restart_async(down_ms / 1000.0)
        return None

    def m_silencezmq(self, params):
        # The next N blocks are not announced: what a missed notification looks like.
        if self.publisher is None:
            raise RpcError(RPC_MISC_ERROR, "no zmq publisher")
        self.publisher.silence(int(params[0]) if params else 1)
        return None

    def m_getsubmitstats(self, _params):
        return self.chain.submit_stats()

    def m_getauthlog(self, _params):
        return self.auth_log.snapshot()

    def m_getlastpublish(self, _params):
        # Wall-clock nanoseconds of the last hashblock sent, for benchmarks
        # that time a block change from the node's side.
        if self.publisher is None:
            raise RpcError(RPC_MISC_ERROR, "no zmq publisher")
        return self.publisher.last_publish_ns


def encode_reply(reply) -> bytes:
    """Compact JSON; RawJson parts go in as they stand."""
    raw_parts = []

    def placeholder(value):
        if not isinstance(value, RawJson):
            raise TypeError("not JSON serializable: %r" % type(value))
        raw_parts.append(value.text)
        return "\0raw%d\0" % (len(raw_parts) - 1)

    text = json.dumps(reply, separators=(",", ":"), default=placeholder)
    for index, raw in enumerate(raw_parts):
        text = text.replace('"\\u0000raw%d\\u0000"' % index, raw, 1)
    return text.encode()


def make_handler(service: NodeService, user: str, password: str, stopping: threading.Event):
    expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "fakenode/0.1"

        def log_message(self, *_args):
            pass  # quiet: stdout carries only the ports line

        def _send(self, status: int, body: bytes, content_length=None):
            self.send_response(status)
            if body:
                self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body) if content_length is None else content_length))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self._send(405, b"")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            header = self.headers.get("Authorization", "")
            accepted = hmac.compare_digest(header, expected)
            service.auth_log.add(header, accepted)
            if not accepted:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="jsonrpc"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if self.path != "/":
                self._send(404, b"")
                return
            fault = service.faults.take()
            if fault is not None:
                self._apply_fault(fault)
                return
            status, reply = self._dispatch(body)
            self._send(status, encode_reply(reply))

        def _dispatch(self, body: bytes):
            try:
                request = json.loads(body)
            except ValueError:
                return 500, {"result": None, "error": {"code": RPC_PARSE_ERROR, "message": "Parse error"}, "id": None}
            if not isinstance(request, dict):
                return 500, {"result": None, "error": {"code": -32600, "message": "Invalid Request object"}, "id": None}
            req_id = request.get("id")
            try:
                result = service.call(str(request.get("method", "")), request.get("params"))
            except RpcError as err:
                status = 404 if err.code == RPC_METHOD_NOT_FOUND else 500
                return status, {"result": None, "error": {"code": err.code, "message": err.message}, "id": req_id}
            except (ValueError, TypeError) as err:
                return 500, {"result": None, "error": {"code": RPC_MISC_ERROR, "message": str(err)}, "id": req_id}
            return 200, {"result": result, "error": None, "id": req_id}

        def _apply_fault(self, fault: str):
            self.close_connection = True
            if fault == "close":
                return
            if fault == "garbage":
                self._send(200, b"<html>this is not json")
            elif fault == "truncate":
                self._send(200, b'{"result":{"partial":', content_length=4096)
            elif fault == "hang":
                stopping.wait(HANG_LIMIT_SECONDS)
            elif fault == "error200":
                # Some nodes send their JSON-RPC errors with HTTP 200.
                error = {"code": RPC_METHOD_NOT_FOUND, "message": "Method not found"}
                self._send(200, json.dumps({"result": None, "error": error, "id": None}).encode())
            else:
                self._send(int(fault.split(":")[1]), b"")

    return Handler


class RpcServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64
