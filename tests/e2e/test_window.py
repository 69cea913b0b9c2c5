"""The desktop window under a virtual X display: it shows the page through the bridge, has the
window settings, comes forward on a second launch, shows desktop notifications that bring it
back on a click, and shuts down fully on SIGTERM."""
import json
import os
import re
import select
import shutil
import socket
import subprocess
import time
from pathlib import Path

import pytest

from conftest import Orefold
from test_bridge import call, page_address
from test_lan_page import open_events

X_TOOLS = ("Xvfb", "xwd", "xwdtopnm", "pnmtopng", "xprop", "xwininfo")  # from scripts/bootstrap
pytestmark = pytest.mark.skipif(
    os.environ.get("OREFOLD_DESKTOP") != "1" or not all(shutil.which(t) for t in X_TOOLS),
    reason="desktop shell not built, or no virtual display and its tools")


@pytest.fixture
def display():
    """A virtual X display on a free number."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        name = ":" + numbers.readline().strip()
    yield name
    xvfb.terminate()
    xvfb.wait(timeout=10)


@pytest.fixture
def window(tmp_path, display):
    instance = Orefold(tmp_path, args=())
    base_env = instance.env

    def env():
        values = base_env() | {"DISPLAY": display}
        values.pop("WAYLAND_DISPLAY", None)
        values.pop("DBUS_SESSION_BUS_ADDRESS", None)  # no status area: no tray icon
        return values

    instance.env = env
    yield instance
    instance.kill()


def x_tool(display, *args):
    return subprocess.run(args, env=os.environ | {"DISPLAY": display}, capture_output=True,
                          text=True, timeout=20, check=True).stdout


def orefold_window_id(display):
    tree = x_tool(display, "xwininfo", "-root", "-tree")
    found = re.findall(r"(0x[0-9a-f]+) \"Orefold\": .*?(\d+)x(\d+)\+", tree)
    assert found, tree
    # GTK's small helper windows carry the title too: the main window is the large one.
    window_id, width, height = max(found, key=lambda f: int(f[1]) * int(f[2]))
    return window_id, int(width), int(height)


def screenshot(display, path: Path) -> bytes:
    """The whole screen as PNG at `path`; returns its pixels (binary PPM body)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True,
                         check=True, timeout=20).stdout
    ppm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True).stdout
    path.write_bytes(subprocess.run(["pnmtopng"], input=ppm, capture_output=True,
                                    check=True).stdout)
    header = re.match(rb"P6\s+\d+\s+\d+\s+\d+\s", ppm)
    return ppm[header.end():]


def colours(pixels: bytes) -> set:
    return {pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97)}


def test_window_shows_the_page_and_ends_through_the_full_shutdown(window, display):
    window.start()
    assert window.wait_for_log("[info] [shell] the window shows the page", timeout=60), \
        window.log_text()
    window_id, width, height = orefold_window_id(display)
    assert (width, height) == (1280, 800)
    hints = x_tool(display, "xprop", "-id", window_id, "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS")
    assert "program specified minimum size: 960 by 600" in hints
    assert re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x\w+, 0x0", hints), hints

    time.sleep(2)  # the page's first paint after its load
    shot = Path(os.environ.get("OREFOLD_SCREENSHOT_DIR", window.data_dir)) / "window.png"
    seen = colours(screenshot(display, shot))
    assert bytes([10, 14, 26]) in seen or len(seen) > 8  # the window's background, then content
    assert len(seen) > 8, f"the window looks empty: {len(seen)} colours in {shot}"

    again = subprocess.run([os.environ["OREFOLD_BIN"]], env=window.env(), capture_output=True,
                           text=True, timeout=20)
    assert again.returncode == 0 and "already running" in again.stdout
    assert window.wait_for_log("a second launch was handed over")
    assert "IsViewable" in x_tool(display, "xwininfo", "-id", window_id)

    window.config_file.unlink()
    assert window.stop() == 0
    assert "[info] [app] Orefold shutting down" in window.log_text()
    assert window.config_file.exists()


@pytest.fixture
def window_manager(display):
    """A window manager on the display, which carries out maximise and minimise requests."""
    if not shutil.which("openbox"):
        pytest.skip("no window manager installed")
    manager = subprocess.Popen(["openbox"], env=os.environ | {"DISPLAY": display},
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert wait_until(lambda: "window id" in x_tool(display, "xprop", "-root",
                                                    "_NET_SUPPORTING_WM_CHECK"))
    yield manager
    manager.terminate()
    manager.wait(timeout=10)


def wait_until(condition, timeout=10.0) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def test_title_bar_operations_reach_the_window(window, display, window_manager):
    window.start()
    port, token = page_address(window)
    assert window.wait_for_log("[info] [shell] the window shows the page", timeout=60), \
        window.log_text()
    window_id, _, _ = orefold_window_id(display)

    def state():
        return x_tool(display, "xprop", "-id", window_id, "_NET_WM_STATE", "WM_STATE")

    for maximised in (True, False):
        assert call(port, "WindowToggleMaximise", token) == (200, {"result": None})
        assert wait_until(lambda: ("_NET_WM_STATE_MAXIMIZED_VERT" in state()) == maximised), \
            state()
        assert wait_until(lambda: call(port, "WindowIsMaximised", token)[1] ==
                          {"result": maximised})
    assert call(port, "WindowStartDrag", token)[0] == 200  # no press on the page: nothing moves

    assert call(port, "WindowClose", token)[0] == 200
    assert wait_until(lambda: "window state: Iconic" in state()), state()
    assert window.proc.poll() is None, "closing the window minimises to the background"
    assert window.stop() == 0


def test_without_a_usable_display_the_error_line_ends_the_program(tmp_path):
    instance = Orefold(tmp_path, args=())
    base_env = instance.env
    instance.env = lambda: base_env() | {"DISPLAY": ":4095"}  # no server there
    instance.start()
    assert instance.proc.wait(timeout=30) == 1
    assert instance.proc.stderr.read().startswith("Error: cannot open the display")
    assert not instance.log_file.exists()


@pytest.fixture
def session_bus():
    """A session bus of the test's own; yields its address and a starter of tools/fakedesktop on
    it (the desktop's notification service or status area), each stopped after the test."""
    fakedesktop = os.environ.get("OREFOLD_FAKEDESKTOP")
    if not fakedesktop or not shutil.which("dbus-daemon"):
        pytest.skip("no test desktop services or no dbus-daemon")
    read_end, write_end = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
                           pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as printed:
        address = printed.readline().strip()
    services = []

    def start(*args):
        # Unbuffered: a line read is never more than one line, so select() tells the truth.
        service = subprocess.Popen([fakedesktop, *args], bufsize=0, stdout=subprocess.PIPE,
                                   env=os.environ | {"DBUS_SESSION_BUS_ADDRESS": address,
                                                     "ASAN_OPTIONS": "detect_leaks=0"})
        services.append(service)
        names = sum(arg in ("--notifications", "--status-area") for arg in args)
        for _ in range(names):
            assert "ready" in (next_line(service.stdout) or {}), "the service never came up"
        return service

    yield address, start
    for process in (*services, bus):
        process.terminate()
        process.wait(timeout=10)


def next_line(stream, seconds=20):
    """The next JSON line a test desktop service prints, or None after `seconds`."""
    ready, _, _ = select.select([stream], [], [], seconds)
    return json.loads(stream.readline()) if ready else None


def on_bus(window, address):
    """The window started on the test's bus. NO_AT_BRIDGE: the accessibility bus would be started
    there and outlive it."""
    base_env = window.env
    window.env = lambda: base_env() | {"DBUS_SESSION_BUS_ADDRESS": address, "NO_AT_BRIDGE": "1"}


def received_within(sock, pattern, seconds):
    """Whether the event socket brings text matching `pattern` within `seconds`."""
    seen = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sock.settimeout(max(deadline - time.monotonic(), 0.01))
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        seen += chunk
        if re.search(pattern, seen):
            return True
    return False


def test_a_clicked_notification_brings_the_window_back_on_its_view(
        window, display, window_manager, session_bus):
    address, start_desktop = session_bus
    notifications = start_desktop("--notifications", "--click-after-ms", "500").stdout
    on_bus(window, address)
    window.start()
    port, token = page_address(window)
    assert window.wait_for_log("[info] [shell] the window shows the page", timeout=60), \
        window.log_text()
    window_id, _, _ = orefold_window_id(display)
    assert call(port, "WindowClose", token)[0] == 200
    assert wait_until(lambda: "Iconic" in x_tool(display, "xprop", "-id", window_id, "WM_STATE"))

    events = open_events("127.0.0.1", port, token)
    status, answer = call(port, "TestNotifyChannel", token, '["desktop"]')
    assert status == 200 and answer["result"]["ok"] is True, answer
    shown = (next_line(notifications) or {}).get("notification")
    assert shown, "no notification reached the desktop's service"
    assert shown["app"] and shown["summary"] == "Test notification from Orefold"
    assert "default" in shown["actions"], shown
    # fakedesktop clicks it: the window comes back, and the page is told which view to show.
    assert received_within(events, rb'"shell:show-view".*"view":\s*"dashboard"', 20)
    assert wait_until(lambda: "Normal" in x_tool(display, "xprop", "-id", window_id, "WM_STATE"))
    events.close()
    assert window.stop() == 0


def viewable_window(display):
    tree = x_tool(display, "xwininfo", "-root", "-tree")
    for window_id in re.findall(r"(0x[0-9a-f]+) \"Orefold\": .*?\d+x\d+\+", tree):
        if "IsViewable" in x_tool(display, "xwininfo", "-id", window_id):
            return window_id
    return None


def test_a_start_in_the_tray_shows_the_window_when_the_status_area_goes(
        window, display, session_bus):
    address, start_desktop = session_bus
    panel = start_desktop("--status-area")
    on_bus(window, address)
    window.args = ["--minimised"]
    window.start()
    port, token = page_address(window)
    assert "registered" in (next_line(panel.stdout) or {}), "the tray icon joined the panel"
    time.sleep(1)
    assert viewable_window(display) is None, "hidden behind its tray icon"

    panel.terminate()
    panel.wait(timeout=10)
    assert wait_until(lambda: viewable_window(display) is not None, timeout=20), \
        "with the icon gone the window is the way back"
    assert window.proc.poll() is None
    assert call(port, "GetConfig", token)[0] == 200
    assert window.stop() == 0
