#!/usr/bin/env python3
"""Runs the commands the README and the man pages show, in the order written, as a new
user would type them, and fails when any of them fails.

Usage: doc_commands_test.py SOURCE_DIR BINARY_DIR

Every `sh` block of README.md is read line by line (continued lines joined). Lines that
run pinloom-cli, and the variable assignments they use, run in one shell each in a
scratch directory that holds a link to the source tree's demo/, with the built programs
first on the PATH and the built-in board's state in a directory of the test's own. A
`pinloom-sim` line starts the simulator in the background on a free port, which the
later lines that name the README's port reach instead; it runs until the next one
starts. A "[--json]" runs the line without and then with --json. Lines that install,
build, need hardware or a display, or wait for the user are not run; each kind is named
below. The man pages' EXAMPLES run the same way, their /usr/share/pinloom/ read as the
source tree.
"""

import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile

README_PORT = "4444"
# First words of lines that are not run, and why.
NOT_RUN = {
    "./run": "installs packages and builds",
    "cmake": "builds",
    "sudo": "installs as root",
    "gtkwave": "needs a display",
    "kill": "names a process by a placeholder",
    "pinloom": "the GUI's registration with the session bus",
    "coproc": "an automation session on D-Bus",
    "read": "an automation session on D-Bus",
    "call": "an automation session on D-Bus",
    "call()": "an automation session on D-Bus",
    "echo": "an automation session on D-Bus",
    "build/bench/pinloom_bench": "a benchmark, minutes long",
    "build/bench/pinloom_gui_bench": "a benchmark, minutes long",
}
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")


def sh_blocks(text):
    """The logical lines of every ```sh block, continuations joined."""
    lines, block, pending = [], False, ""
    for raw in text.splitlines():
        if raw.startswith("```"):
            block = raw.strip() == "```sh" if not block else False
            continue
        if not block:
            continue
        if raw.rstrip().endswith("\\"):
            pending += raw.rstrip()[:-1] + " "
            continue
        lines.append((pending + raw).strip())
        pending = ""
    return [line for line in lines if line and not line.startswith("#")]


def man_examples(text):
    """The lines between .nf and .fi of a help2man include file's [EXAMPLES]."""
    section = text.split("[EXAMPLES]", 1)[1].split("\n[", 1)[0]
    body = section.split(".nf", 1)[1].split(".fi", 1)[0]
    return [line.replace("\\-", "-").strip() for line in body.splitlines() if line.strip()]


def command_word(line):
    """The program a line runs: its first word after any VAR=value prefixes."""
    for word in shlex.split(line, comments=True):
        if not ASSIGNMENT.match(word):
            return word
    return ""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


class Runner:
    def __init__(self, source, binary, scratch):
        self.scratch = scratch
        self.env = dict(os.environ)
        for name in ("PINLOOM_BOARD", "PINLOOM_REMOTE_BITBANG", "PINLOOM_OPENOCD"):
            self.env.pop(name, None)
        self.env["XDG_STATE_HOME"] = os.path.join(scratch, "state")
        self.env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
        self.env["PATH"] = os.pathsep.join(
            [os.path.join(binary, "src", "cli"), os.path.join(binary, "sim"), self.env["PATH"]])
        self.demo = os.path.join(source, "demo")
        os.symlink(self.demo, os.path.join(scratch, "demo"))
        self.variables = []  # assignments earlier lines made, for the later ones
        self.sim = None
        self.port = free_port()
        self.failures = []
        self.ran = 0

    def stop_sim(self):
        if self.sim is None:
            return
        self.sim.terminate()
        self.sim.wait(timeout=10)
        self.sim = None

    def start_sim(self, line):
        self.stop_sim()
        self.port = free_port()
        args = shlex.split(line.replace(README_PORT, self.port), comments=True)
        self.sim = subprocess.Popen(args, cwd=self.scratch, env=self.env, text=True,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = self.sim.stdout.readline()  # the port it listens on, once it does
        if self.sim.poll() is not None or self.port not in first:
            self.failures.append((line, "pinloom-sim did not start: " + first))
            self.sim = None

    def run_shell(self, source_line, line):
        script = "\n".join(self.variables + [line])
        result = subprocess.run(["bash", "-c", script], cwd=self.scratch, env=self.env,
                                text=True, capture_output=True, timeout=300)
        self.ran += 1
        status = "ok" if result.returncode == 0 else "exit %d" % result.returncode
        print("%-6s %s" % (status, line), flush=True)
        if result.returncode != 0:
            self.failures.append((source_line, result.stderr[-2000:]))

    def run(self, origin, line):
        word = command_word(line)
        if word in NOT_RUN or word.startswith("python"):
            reason = NOT_RUN.get(word, "an automation client on D-Bus")
            print("skip   %s  (%s)" % (line, reason))
            return
        if ASSIGNMENT.match(line) and word == "":
            self.variables.append(line)
            return
        if word == "pinloom-sim":
            print("start  %s" % line, flush=True)
            self.start_sim(line)
            return
        if word != "pinloom-cli":
            self.failures.append((line, "%s: a command this test does not know" % origin))
            return
        line = line.replace(README_PORT, self.port)
        if "[--json]" in line:
            self.run_shell(line, line.replace(" [--json]", ""))
            self.run_shell(line, line.replace("[--json]", "--json"))
        else:
            self.run_shell(line, line)


def main():
    source, binary = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        lines = [("README.md", line) for line in sh_blocks(f.read())]
    man = os.path.join(source, "packaging", "man")
    for name in sorted(os.listdir(man)):
        if name.endswith(".h2m"):
            with open(os.path.join(man, name), encoding="utf-8") as f:
                text = f.read()
            if "[EXAMPLES]" in text:
                lines += [(name, line.replace("/usr/share/pinloom/demo/", "demo/"))
                          for line in man_examples(text)]
    scratch = tempfile.mkdtemp(prefix="pinloom_doc_commands_")
    runner = Runner(source, binary, scratch)
    try:
        for origin, line in lines:
            runner.run(origin, line)
    finally:
        runner.stop_sim()
        shutil.rmtree(scratch, ignore_errors=True)
    for line, why in runner.failures:
        print("\nFAILED: %s\n%s" % (line, why))
    if runner.ran == 0:
        print("no command ran")
        return 1
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
