"""The desktop window's libraries are a module loaded only for the window: a headless run maps
none of them, and a window launch whose module cannot be loaded says why and runs headless."""
import os
import re
from pathlib import Path

import pytest

from conftest import Orefold

DESKTOP_LIBRARY = re.compile(r"/(lib(?:gtk-3|gdk-3|webkit2gtk-4\.1|javascriptcoregtk-4\.1)\.so)")
needs_desktop = pytest.mark.skipif(os.environ.get("OREFOLD_DESKTOP") != "1",
                                   reason="desktop module not built")


def start(tmp_path, args, extra_env):
    """Started and up: `.printed` holds its standard output up to the page address."""
    instance = Orefold(tmp_path, args=args)
    base_env = instance.env

    def env():
        values = base_env()
        values.pop("WAYLAND_DISPLAY", None)
        values.pop("DISPLAY", None)
        return values | extra_env

    instance.env = env
    instance.start()
    instance.printed = ""
    while "Open the page at" not in instance.printed:
        line = instance.proc.stdout.readline()
        assert line, f"ended before it was up: {instance.printed}{instance.proc.stderr.read()}"
        instance.printed += line
    return instance


def desktop_libraries(pid) -> set:
    return set(DESKTOP_LIBRARY.findall(Path(f"/proc/{pid}/maps").read_text()))


@pytest.mark.parametrize("args, extra_env", [
    (["--headless"], {"DISPLAY": ":4095"}),  # a display, but no window asked for
    ([], {}),                                # no display at all
])
def test_a_headless_run_maps_no_desktop_library(tmp_path, args, extra_env):
    instance = start(tmp_path, args, extra_env)
    try:
        assert desktop_libraries(instance.proc.pid) == set()
        assert instance.stop() == 0
    finally:
        instance.kill()


def own_libc() -> str:
    return next(line.split()[-1] for line in Path("/proc/self/maps").read_text().splitlines()
                if "/libc.so" in line)


@needs_desktop
@pytest.mark.parametrize("module, reason", [
    ("missing.so", "not found at /"),
    ("junk.so", "invalid ELF header"),
    ("libc", "undefined symbol: orefold_desktop_entry"),  # a library, but not the module
])
def test_a_window_launch_without_a_loadable_module_runs_headless(tmp_path, module, reason):
    path = own_libc() if module == "libc" else tmp_path / module
    if module == "junk.so":
        path.write_text("not a library\n" * 100)
    # No X server answers on :4095, but a window launch only opens it after loading the module.
    instance = start(tmp_path, [], {"DISPLAY": ":4095", "OREFOLD_DESKTOP_MODULE": str(path)})
    try:
        assert desktop_libraries(instance.proc.pid) == set()
        assert instance.stop() == 0
        notice = instance.proc.stderr.readline()
        assert notice.startswith("orefold: the desktop window is not available ("), notice
        assert reason in notice and notice.endswith("); running headless\n"), notice
        assert "Orefold is running headless" in instance.printed
    finally:
        instance.kill()
