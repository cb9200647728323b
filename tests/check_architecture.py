#!/usr/bin/env python3
"""Checks the #include lines of src/ and sim/ against the allowed directions between
folders. Exits 1 and names every include that runs against them.

Usage: check_architecture.py [SOURCE_DIR]
"""
import os
import re
import sys

# Each folder and the folders it may include (besides itself). The core folders are
# layered; the front ends may use everything.
CORE = ["platform", "controls", "log", "bsdl", "jtag", "bscan", "programmers", "svf",
        "project", "automation", "app"]
ALLOWED = {
    "platform": set(),
    "controls": {"platform"},
    "log": {"platform", "controls"},
    "bsdl": {"platform", "controls", "log"},
    "jtag": {"platform", "controls", "log"},
    "bscan": {"platform", "controls", "log", "bsdl", "jtag"},
    "programmers": {"platform", "controls", "log", "bsdl", "jtag", "bscan"},
    "svf": {"platform", "controls", "log", "bsdl", "jtag", "bscan"},
    "project": {"platform", "controls", "log", "bsdl", "jtag", "bscan", "programmers"},
    "automation": {"platform", "controls", "log", "bsdl", "jtag", "bscan", "programmers"},
    "app": set(CORE) - {"app"},
    "cli": set(CORE) | {"backends", "sim"},
    "gui": set(CORE) | {"backends", "sim"},
    "backends": {"platform", "jtag-interface", "sim"},
    "sim": {"platform", "jtag-interface", "bsdl"},
}
# Of jtag, the adapter backends and the simulator see only the adapter interface.
JTAG_INTERFACE = {"jtag/jtag_adapter.h", "jtag/batch_adapter.h", "jtag/FT2232CJTAGUnit.h",
                  "jtag/tap_state.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(relative_path):
    """The folder a source file belongs to, from its path below the source directory."""
    parts = relative_path.split("/")
    if parts[0] == "sim":
        return "sim"
    if parts[:3] == ["src", "jtag", "backends"]:
        return "backends"
    return parts[1] if parts[0] == "src" and len(parts) > 2 else None


def target_of(include):
    """The folder an include names, or None for a file of the including folder itself."""
    if include.startswith("jtag/backends/"):
        return "backends"
    if include in JTAG_INTERFACE:
        return "jtag-interface"
    top = include.split("/")[0]
    if top in CORE or top in ("cli", "gui", "sim"):
        return top
    return None


def allowed(source, target):
    if target is None or target == source:
        return True
    if target == "jtag-interface":
        return source == "jtag" or bool({"jtag", "jtag-interface"} & ALLOWED[source])
    return target in ALLOWED[source]


def violations(root):
    found = []
    for top in ("src", "sim"):
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                source = folder_of(relative)
                if source is None:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for include in INCLUDE.findall(f.read()):
                        target = target_of(include)
                        if not allowed(source, target):
                            found.append(f"{relative}: {source} may not include {include}")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"check_architecture: {len(found)} include(s) against the allowed directions")
        return 1
    print("check_architecture: every include follows the allowed directions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
