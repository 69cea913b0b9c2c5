"""What the devices were asked, counted across all of them and kept in a JSON
file that tests read: requests, the most requests handled at once, and every
PATCH with its raw body."""

import json
import os
import threading


class Record:
    def __init__(self, path: str):
        self.path = path
        self.lock = threading.Lock()
        self.state = {"requests": 0, "inFlight": 0, "inFlightPeak": 0, "patches": []}
        self._write()

    def begin(self):
        with self.lock:
            self.state["requests"] += 1
            self.state["inFlight"] += 1
            self.state["inFlightPeak"] = max(self.state["inFlightPeak"], self.state["inFlight"])
            self._write()

    def end(self):
        with self.lock:
            self.state["inFlight"] -= 1
            self._write()

    def patch(self, entry: dict):
        with self.lock:
            self.state["patches"].append(entry)
            self._write()

    def _write(self):
        if not self.path:
            return
        temporary = self.path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(self.state, out)
        os.replace(temporary, self.path)  # readers never see half a file
