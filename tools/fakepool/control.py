"""Control interface of fakepool: one JSON object per line in, one per line out."""

import json
import numbers
import re
import socket
import threading

HEX_BYTES = re.compile(r"(?:[0-9a-fA-F]{2})*")


class BadCommand(Exception):
    pass


def number(command: dict, key: str, default=None):
    value = command.get(key, default)
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise BadCommand("%s must be a number" % key)
    return value


def hex_text(command: dict, key: str) -> str:
    value = command.get(key)
    if not isinstance(value, str) or not HEX_BYTES.fullmatch(value):
        raise BadCommand("%s must be hex bytes" % key)
    return value.lower()


def extranonce2_size(command: dict) -> int:
    size = number(command, "extranonce2_size")
    if size != int(size) or not 0 <= size <= 32:
        raise BadCommand("extranonce2_size must be an integer from 0 to 32")
    return int(size)


def reconnect_params(command: dict) -> list:
    """client.reconnect params [host, port, wait]; empty when none were given."""
    if not any(key in command for key in ("host", "port", "wait")):
        return []
    return [command.get("host", ""), command.get("port", 0), command.get("wait", 0)]


def raw_line(command: dict) -> bytes:
    line = command.get("line")
    if not isinstance(line, str):
        raise BadCommand("line must be a string")
    return (line + ("\n" if command.get("newline", True) else "")).encode()


def run(pool, command: dict) -> dict:
    name = command.get("cmd")
    if name == "notify":
        return {"job_id": pool.notify(bool(command.get("clean", True)))}
    if name == "set_difficulty":
        pool.set_difficulty(number(command, "difficulty"))
    elif name == "set_extranonce":
        pool.set_extranonce(hex_text(command, "extranonce1"), extranonce2_size(command))
    elif name == "set_next_extranonce1":
        pool.set_next_extranonce1(hex_text(command, "extranonce1"))
    elif name == "reconnect":
        pool.reconnect(reconnect_params(command))
    elif name == "drop":
        client = command.get("client")
        if client is not None and not isinstance(client, int):
            raise BadCommand("client must be a connection id")
        return {"dropped": pool.drop(client)}
    elif name == "refuse":
        pool.refuse(number(command, "seconds"))
    elif name == "submit_delay":
        pool.set_submit_answers(delay_ms=number(command, "ms"))
    elif name == "submit_never":
        pool.set_submit_answers(never=bool(command.get("on", True)))
    elif name == "send_raw":
        pool.broadcast(raw_line(command))
    elif name == "send_oversized":
        pool.broadcast(b"x" * int(number(command, "bytes")))
    elif name == "stats":
        return pool.stats()
    elif name == "clients":
        return {"clients": pool.clients()}
    else:
        raise BadCommand("unknown cmd: %r" % (name,))
    return {}


def answer(pool, line: bytes) -> dict:
    try:
        command = json.loads(line)
        if not isinstance(command, dict):
            raise BadCommand("expected a JSON object")
        reply = run(pool, command)
    except (ValueError, BadCommand) as error:
        return {"ok": False, "error": str(error)}
    return {"ok": True, **reply}


def serve_client(pool, sock: socket.socket):
    with sock, sock.makefile("rb") as reader:
        try:
            for line in reader:
                if line.strip():
                    sock.sendall((json.dumps(answer(pool, line)) + "\n").encode())
        except OSError:
            pass  # the test went away


def serve(pool, listener: socket.socket):
    """Accepts control connections until the listener is closed."""
    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve_client, args=(pool, sock), daemon=True).start()
