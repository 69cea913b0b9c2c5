#!/usr/bin/env python3
"""Turns the built page (a directory) into a C++ source with one StaticFile per
file: its request path, content type and bytes. With --empty, writes a table
without files (the bridge then serves its placeholder page)."""
import sys
from pathlib import Path

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".svg": "image/svg+xml",
    ".json": "application/json",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".png": "image/png",
    ".ico": "image/x-icon",
}
LINE_BYTES = 96


def escape(data: bytes) -> str:
    """C++ string literal text; escapes are three-digit octal, never greedy."""
    out = []
    for byte in data:
        char = chr(byte)
        if 0x20 <= byte < 0x7F and char not in '\\"?':
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return "".join(out)


def literal(data: bytes) -> str:
    if not data:
        return '""'
    chunks = [data[i:i + LINE_BYTES] for i in range(0, len(data), LINE_BYTES)]
    return "\n".join(f'    "{escape(chunk)}"' for chunk in chunks)


def page_files(root: Path):
    for path in sorted(p for p in root.rglob("*") if p.is_file()):
        content_type = CONTENT_TYPES.get(path.suffix)
        if content_type is None:
            raise SystemExit(f"embed_page: no content type for {path}")
        yield "/" + path.relative_to(root).as_posix(), content_type, path.read_bytes()


def render(files) -> str:
    lines = ["// Generated from the built page by cmake/embed_page.py; do not edit.",
             '#include "bridge/static_files.h"', "", "#include <array>", "",
             "namespace orefold::bridge {"]
    if not files:
        lines += ["std::span<const StaticFile> PageFiles() { return {}; }", "}  // namespace orefold::bridge", ""]
        return "\n".join(lines)
    lines.append("namespace {")
    for index, (_, _, data) in enumerate(files):
        lines.append(f"constexpr char kFile{index}[] =\n{literal(data)};")
    lines.append(f"constexpr std::array<StaticFile, {len(files)}> kPage = {{{{")
    for index, (path, content_type, data) in enumerate(files):
        lines.append(f'    {{"{path}", "{content_type}", std::string_view(kFile{index}, {len(data)})}},')
    lines += ["}};", "}  // namespace", "",
              "std::span<const StaticFile> PageFiles() { return kPage; }", "",
              "}  // namespace orefold::bridge", ""]
    return "\n".join(lines)


def main(argv):
    if len(argv) == 3 and argv[1] == "--empty":
        files, output = [], Path(argv[2])
    elif len(argv) == 3:
        files, output = list(page_files(Path(argv[1]))), Path(argv[2])
    else:
        raise SystemExit("usage: embed_page.py (DIST_DIR | --empty) OUTPUT.cc")
    text = render(files)
    # Unchanged output keeps its time stamp, so the bridge is not recompiled.
    if not output.exists() or output.read_text() != text:
        output.parent.mkdir(parents=True, exist_ok=True)
        output.write_text(text)


if __name__ == "__main__":
    main(sys.argv)
