"""tools/fakepool on loopback, with its control port for the tests' own checks."""
import json
import socket
import subprocess

from conftest import SOURCE_DIR, stop_process


class FakePool:
    def __init__(self, *extra_args):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(SOURCE_DIR / "tools" / "fakepool" / "fakepool.py"), *extra_args],
            stdout=subprocess.PIPE, text=True)
        ports = json.loads(self.proc.stdout.readline())
        self.port, self.control_port = ports["port"], ports["control_port"]

    def control(self, command: dict) -> dict:
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=10) as sock:
            sock.sendall((json.dumps(command) + "\n").encode())
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                reply += chunk
        return json.loads(reply)

    def stats(self) -> dict:
        return self.control({"cmd": "stats"})

    def stop(self):
        stop_process(self.proc)
