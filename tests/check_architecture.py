#!/usr/bin/env python3
"""Checks the #include lines of src/, sim/, tests/, bench/ and fuzz/ against the allowed
directions between folders. Each include is followed to the file it names, as the
compiler finds it (beside the including file first, so "../x.h" and a bare "x.h" count
too, then below the include roots). Exits 1 and names every include that runs against
them.

Usage: check_architecture.py [SOURCE_DIR]
"""
import os
import re
import sys

# The core folders of src/, each a library; layered.
CORE = ["platform", "images", "controls", "log", "bsdl", "jtag", "bscan", "programmers",
        "conntest", "chain", "svf", "project", "session", "automation", "app"]
BELOW_SESSION = {"platform", "images", "controls", "log", "bsdl", "jtag", "bscan", "programmers",
                 "conntest", "chain", "svf", "project"}
EVERYTHING = set(CORE) | {"cli", "gui", "backends", "demo-backend", "sim",
                          "sim-doubles", "tests", "bench", "fuzz"}
# Each folder and the folders it may include (besides itself).
ALLOWED = {
    "platform": set(),
    "images": {"platform"},
    "controls": {"platform"},
    "log": {"platform", "controls"},
    "bsdl": {"platform", "controls", "log"},
    "jtag": {"platform", "controls", "log"},
    "bscan": {"platform", "controls", "log", "bsdl", "jtag"},
    "programmers": {"platform", "images", "controls", "log", "bsdl", "jtag", "bscan"},
    "conntest": {"platform", "controls", "log", "bsdl", "jtag", "bscan"},
    "chain": {"platform", "controls", "log", "bsdl", "jtag", "bscan"},
    "svf": {"platform", "controls", "log", "bsdl", "jtag", "bscan"},
    "project": {"platform", "images", "controls", "log", "bsdl", "jtag", "bscan", "programmers"},
    "session": set(BELOW_SESSION),
    # The Chain interface works on the session's whole-chain model.
    "automation": set(BELOW_SESSION) | {"session"},
    "app": set(CORE) - {"app"},
    # The headless front end drives the session: no window, no automation object.
    "cli": BELOW_SESSION | {"session", "backends", "demo-backend", "sim"},
    "gui": set(CORE) | {"backends", "demo-backend", "sim"},
    # The hardware backends see the adapter interface only.
    "backends": {"platform", "jtag-interface"},
    # The demo board's backend and the installer of the programs' backends: the one way
    # the shipped programs reach the simulator (the built-in board that needs no
    # hardware).
    "demo-backend": {"platform", "jtag-interface", "backends", "sim"},
    "sim": {"platform", "jtag-interface", "bsdl"},
    # Test doubles of adapters (the MPSSE emulator): a chip in front of a simulated
    # target, speaking the FTDI backend's commands.
    "sim-doubles": {"platform", "jtag-interface", "bsdl", "sim", "backends"},
    # Tests, benches and fuzz targets may use anything; no shipped folder uses them.
    "tests": EVERYTHING,
    "bench": EVERYTHING,
    "fuzz": EVERYTHING,
}
# Of jtag, the adapter backends and the simulator see only the adapter interface.
JTAG_INTERFACE = {"src/jtag/jtag_adapter.h", "src/jtag/batch_adapter.h",
                  "src/jtag/FT2232CJTAGUnit.h",
                  "src/jtag/tap_state.h"}
# Where quoted includes are looked up after the including file's own directory.
INCLUDE_ROOTS = ["src", ".", "sim", "tests"]
CHECKED = ("src", "sim", "tests", "bench", "fuzz")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(relative_path):
    """The folder a file belongs to, from its path below the source directory."""
    parts = relative_path.split("/")
    top = parts[0]
    if top == "sim":
        return "sim-doubles" if len(parts) > 2 and parts[1] == "mpsse" else "sim"
    if top in ("tests", "bench", "fuzz"):
        return top
    if top != "src" or len(parts) < 3:
        return None
    if parts[1:3] == ["jtag", "backends"]:
        demo = (len(parts) > 4 and parts[3] == "simulator") or \
            (len(parts) == 4 and parts[3].startswith("install_backends"))
        return "demo-backend" if demo else "backends"
    return parts[1]


def resolve(root, including, include):
    """The file an include names, relative to root; None when it is not in the tree."""
    candidates = [os.path.join(os.path.dirname(including), include)]
    candidates += [os.path.join(root, r, include) for r in INCLUDE_ROOTS]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.relpath(os.path.realpath(candidate),
                                   os.path.realpath(root)).replace(os.sep, "/")
    return None


def target_of(resolved):
    if resolved in JTAG_INTERFACE:
        return "jtag-interface"
    return folder_of(resolved)


def allowed(source, target):
    if target is None or target == source:
        return True
    if target == "jtag-interface":
        return source == "jtag" or bool({"jtag", "jtag-interface"} & ALLOWED[source])
    return target in ALLOWED[source]


def violations(root):
    found = []
    for top in CHECKED:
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
                        resolved = resolve(root, path, include)
                        if resolved is None:
                            continue
                        target = target_of(resolved)
                        if not allowed(source, target):
                            found.append(f"{relative}: {source} may not include {include} "
                                         f"({resolved}, {target})")
    return found


def self_test():
    """The check finds what it must on a small tree: relative and bare includes, the
    simulator from a hardware backend, a core folder reaching a front end or tests."""
    import tempfile
    files = {
        "src/bsdl/a.h": '#include "../app/uMain.h"\n',
        "src/bsdl/b.cpp": '#include "a.h"\n#include "c.h"\n',
        "src/bsdl/c.h": "",
        "src/app/uMain.h": "",
        "src/jtag/backends/ftdi/x.cpp": '#include "sim/sim_board.h"\n',
        "src/jtag/backends/simulator/y.cpp": '#include "sim/sim_board.h"\n',
        "sim/sim_board.h": '#include "../tests/support/h.h"\n',
        "tests/support/h.h": '#include "app/uMain.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        found = sorted(line.split(":")[0] for line in violations(root))
    expected = ["sim/sim_board.h", "src/bsdl/a.h", "src/jtag/backends/ftdi/x.cpp"]
    if found != expected:
        print(f"check_architecture self-test: found {found}, expected {expected}")
        return 1
    print("check_architecture self-test: passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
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
