#!/usr/bin/env python3
"""The connection test's fault campaign on the demo board.

Injects one fault at a time into pinloom-sim (--fault), runs pinloom-cli connection-test
against it over remote_bitbang and counts: detected (the run fails), diagnosed exactly
(one finding naming the right nets, and for an open the pin), and false alarms on the
good board. The faults are every single fault the demo board allows: each open of a
boundary-scan pin on a testable net, each stuck-at on a testable net, each short of
each kind between two testable nets.

    fault_campaign.py BUILD_DIR DEMO_DIR [--report FILE]

By default a sample (every 23rd fault, 5 good runs) keeps it short for CI;
PINLOOM_CONNTEST_CAMPAIGN=full runs every fault and 100 good runs. Exit 1 when a fault
goes undetected that the board lets a boundary-scan cell see, or a good run alarms.
Opens of a net's only boundary-scan pin are counted apart: that pin reads its own drive
whether it is on the net or not.
"""
import configparser
import itertools
import json
import os
import re
import subprocess
import sys
import time

SAMPLE_STEP = 23
SHORT_KINDS = ("AND", "OR", "A", "B")
PIN = re.compile(r"^(\S+) pin (\S+) \((.+)\)$")


class Sim:
    """pinloom-sim on a free port with the given faults, for one run."""

    def __init__(self, build, board, faults):
        args = [os.path.join(build, "sim", "pinloom-sim"), "--board", board, "--port", "0"]
        for fault in faults:
            args += ["--fault", fault]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        line = self.process.stdout.readline()
        match = re.search(r"127\.0\.0\.1:(\d+)", line)
        if not match:
            self.process.kill()
            raise RuntimeError("pinloom-sim did not start: " + line)
        self.endpoint = "127.0.0.1:" + match.group(1)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)


def cli(build, args):
    run = subprocess.run([os.path.join(build, "src", "cli", "pinloom-cli")] + args,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         timeout=120)
    return run.returncode, json.loads(run.stdout)


def run_test(build, board, test, faults):
    with Sim(build, board, faults) as sim:
        return cli(build, ["--remote-bitbang", sim.endpoint, "--adapter", "Remote",
                           "connection-test"] + test + ["--json"])


def faults_of(dry, devices):
    """(fault, expected nets, expected pin text, detectable) for every single fault; `devices` maps
    a BSDL entity to the simulated device's name."""
    name = {d["ref"]: devices[d["entity"]] for d in dry["devices"] if d["ref"]}
    testable = [n for n in dry["nets"] if n["class"] == "testable"]
    faults = []
    for net in testable:
        for pin in net["pins"]:
            ref, _, port = PIN.match(pin).groups()
            # The only boundary-scan pin of its net reads its own drive, on the net or off
            # it: no cell can see it leave.
            seen = len(net["pins"]) > 1
            faults.append(("OPEN=%s.%s" % (name[ref], port), {net["name"]}, pin, seen))
    ports = {}
    for net in testable:
        ref, _, port = PIN.match(net["pins"][0]).groups()
        ports[net["name"]] = "%s.%s" % (name[ref], port)
    for net in testable:
        for level in (0, 1):
            faults.append(("STUCK=%s,%d" % (ports[net["name"]], level), {net["name"]}, None, True))
    for a, b in itertools.combinations(testable, 2):
        for kind in SHORT_KINDS:
            faults.append(("SHORT=%s,%s,%s" % (ports[a["name"]], ports[b["name"]], kind),
                           {a["name"], b["name"]}, None, True))
    return faults


def judge(doc, nets, pin):
    """'missed', 'exact' or 'inexact' for one faulty run."""
    if doc.get("ok") or not doc.get("completed"):
        return "missed" if doc.get("ok") else "error"
    findings = doc["findings"]
    named = set().union(*(set(f["nets"]) for f in findings)) if findings else set()
    exact = len(findings) == 1 and named == nets and (pin is None or pin in findings[0]["text"])
    if exact and pin is not None and " or " in findings[0]["text"]:
        return "candidates"  # the pin named with the others its net cannot tell it from
    return "exact" if exact else "inexact"


def main():
    build, demo = sys.argv[1], sys.argv[2]
    report = sys.argv[sys.argv.index("--report") + 1] if "--report" in sys.argv else None
    full = os.environ.get("PINLOOM_CONNTEST_CAMPAIGN") == "full"
    board = os.path.join(demo, "board.ini")
    test = [os.path.join(demo, "board.net"), "--constraints", os.path.join(demo, "board.constraints")]
    ini = configparser.ConfigParser()
    ini.read(board)
    devices = {}
    for k in range(int(ini["BOARD"]["DEVICES"])):
        section = ini["DEVICE%d" % k]
        with open(os.path.join(demo, section["BSDL"])) as f:
            entity = re.search(r"entity\s+(\w+)\s+is", f.read(), re.IGNORECASE).group(1)
        devices[entity.upper()] = section["NAME"]

    status, dry = cli(build, ["connection-test"] + test + ["--dry-run", "--json"])
    if status != 0:
        print("dry run failed:", dry)
        return 1
    faults = faults_of(dry, devices)
    chosen = faults if full else faults[::SAMPLE_STEP]
    started = time.monotonic()
    counts = {"missed": 0, "exact": 0, "candidates": 0, "inexact": 0, "error": 0, "invisible": 0}
    lines = []
    for fault, nets, pin, detectable in chosen:
        _, doc = run_test(build, board, test, [fault])
        verdict = judge(doc, nets, pin)
        if verdict == "missed" and not detectable:
            verdict = "invisible"
        counts[verdict] += 1
        texts = "; ".join(f["text"] for f in doc.get("findings", [])) or (doc.get("error") or "")
        if verdict not in ("exact", "invisible", "candidates"):
            lines.append("%-8s %s: %s" % (verdict, fault, texts))
    alarms = 0
    good_runs = 100 if full else 5
    for _ in range(good_runs):
        status, doc = run_test(build, board, test, [])
        if status != 0 or not doc.get("ok"):
            alarms += 1
            lines.append("alarm    good board: " + "; ".join(f["text"] for f in doc["findings"]))
    detected = counts["exact"] + counts["candidates"] + counts["inexact"]
    summary = [
        "faults: %d of %d (%s)" % (len(chosen), len(faults), "full" if full else "sample"),
        "detected: %d (%.1f %%)" % (detected, 100.0 * detected / len(chosen)),
        "diagnosed exactly: %d (%.1f %%)" % (counts["exact"], 100.0 * counts["exact"] / len(chosen)),
        "the right net, the pin among candidates it cannot be told from: %d" % counts["candidates"],
        "missed: %d, errors: %d" % (counts["missed"], counts["error"]),
        "not detectable on this board (an open of a net's only boundary-scan pin): %d"
        % counts["invisible"],
        "false alarms: %d in %d good runs" % (alarms, good_runs),
        "vectors: %d for %d coded nets" % (dry["plan"]["vectors"], dry["plan"]["coded_nets"]),
        "seconds: %.1f" % (time.monotonic() - started),
    ]
    text = "\n".join(summary + lines) + "\n"
    sys.stdout.write(text)
    if report:
        with open(report, "w") as f:
            f.write(text)
    return 0 if counts["missed"] == 0 and counts["error"] == 0 and alarms == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
