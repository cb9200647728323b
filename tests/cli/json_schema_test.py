#!/usr/bin/python3
"""Every pinloom-cli command's --json document against its schema in docs/json/.

Usage: json_schema_test.py SOURCE_DIR BINARY_DIR   (needs python3-jsonschema)

Each case runs the built pinloom-cli on the built-in demo board in a scratch directory
(its own state directory, so the board starts erased) and validates what it prints;
failing runs are among the cases, since their documents follow the same schema. The
cases run in order: `spi verify` finds what `spi program` wrote.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

BSDL = "--bsdl demo/pl_mcu100.bsd"
SPI = BSDL + " --sck SPI_SCK --mosi SPI_MOSI --miso SPI_MISO --cs SPI_CS"
BOARD2 = "--board demo/board2.ini"
# (schema, arguments, expected "ok")
CASES = [
    ("demo", "demo", True),
    ("bsdl", "bsdl demo/pl_mcu100.bsd", True),
    ("bsdl", "bsdl demo/missing.bsd", False),
    ("detect", "detect", True),
    ("detect", "--adapter nothing-of-that-name detect", False),
    ("list", "list", True),
    ("connect", "connect", True),
    ("sample", "sample " + BSDL, True),
    ("sample", "sample", False),
    ("extest", "extest " + BSDL + " --set TOUT0=1 --enable TOUT0", True),
    ("counter", "counter " + BSDL + " --bits TOUT5,TOUT4,TOUT3", True),
    ("counter", "counter " + BSDL + " --bits TOUT5,TOUT5", False),
    ("init", "init " + BSDL + " --script demo/init.txt", True),
    ("check", "check " + BSDL, True),
    ("project-show", "--project demo/demo.bsc_prj project show", True),
    ("project-save", "project save --from demo/demo.bsc_prj --out my.bsc_prj", True),
    ("spi", "spi id " + SPI, True),
    ("spi", "spi program " + SPI + " --image demo/spi_image.bin --start-sector 1", True),
    ("spi", "spi verify " + SPI + " --image demo/spi_image.bin --start-sector 1", True),
    ("spi", "spi read " + SPI + " --address 0x10000 --length 256 --out dump.bin", True),
    ("nor", "nor id " + BSDL, True),
    ("nor", "nor read " + BSDL + " --length 64 --out nor.bin", True),
    ("nor", "nor verify " + BSDL + " --image demo/nor_image.bin --start-sector 1", False),
    ("monitor", "monitor " + BSDL + " --pins USR_BTN1,TIN0 --samples 20 --vcd pins.vcd", True),
    ("monitor", "monitor " + BSDL + " --pins NO_SUCH_PIN --samples 20", False),
    ("monitor", "monitor --pins PL_MCU100.USR_BTN1,PL_IOX16.P00 --samples 20", True),
    # The flashes that describe themselves (demo/board2.ini) and the image formats.
    ("spi", BOARD2 + " spi info " + SPI, True),
    ("spi", BOARD2 + " spi program " + SPI + " --flash auto --image demo/spi_image.hex", True),
    ("spi", BOARD2 + " spi verify " + SPI + " --flash auto --image demo/spi_image.bin --format ihex",
     False),
    ("nor", BOARD2 + " --project demo/demo.bsc_prj nor info", True),
    ("nor", BOARD2 + " --project demo/demo.bsc_prj nor program --flash auto"
     " --image demo/nor_image.srec", True),
    ("chain", "chain", True),
    ("chain", "chain --device-bsdl 0=demo/pl_mcu100.bsd", False),
    ("chain-sample", "chain sample", True),
    ("chain-extest", "chain extest --set PL_CPLD36.IO00=1 --enable PL_CPLD36.IO00", True),
    ("chain-extest", "chain extest --set NOPE.IO00=1", False),
    ("chain-check", "chain check", True),
    ("svf", "svf play demo/reset.svf", True),
    ("svf", "svf play demo/missing.svf", False),
    ("connection-test", "connection-test demo/board.net --dry-run", True),
    ("connection-test", "connection-test demo/board.net --constraints demo/board.constraints",
     True),
    # The flashes' selects not held: the flashes answer on the lines the test drives.
    ("connection-test", "connection-test demo/board.net", False),
    ("connection-test", "connection-test demo/missing.net", False),
]


def validator(schemas, name):
    schema = schemas[name]
    store = {s["$id"]: s for s in schemas.values()}
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    return jsonschema.Draft202012Validator(schema, resolver=resolver)


def main():
    source, binary = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = os.path.join(source, "docs", "json")
    schemas = {}
    for name in os.listdir(folder):
        if name.endswith(".schema.json"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                schemas[name[: -len(".schema.json")]] = json.load(f)
    for schema in schemas.values():
        jsonschema.Draft202012Validator.check_schema(schema)

    scratch = tempfile.mkdtemp(prefix="pinloom_json_schema_")
    os.symlink(os.path.join(source, "demo"), os.path.join(scratch, "demo"))
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(scratch, "state"))
    for name in ("PINLOOM_BOARD", "PINLOOM_REMOTE_BITBANG", "PINLOOM_OPENOCD"):
        env.pop(name, None)
    cli = os.path.join(binary, "src", "cli", "pinloom-cli")
    failures = []
    try:
        for index, (schema, args, ok) in enumerate(CASES):
            # --json at the end of half the cases, in front of the command in the others.
            words = args.split()
            words = ["--json"] + words if index % 2 else words + ["--json"]
            run = subprocess.run([cli] + words, cwd=scratch, env=env, text=True,
                                 capture_output=True, timeout=300)
            try:
                doc = json.loads(run.stdout)
            except ValueError as e:
                failures.append((args, "no JSON document: %s\n%s" % (e, run.stdout[-500:])))
                continue
            problems = [e.message for e in validator(schemas, schema).iter_errors(doc)]
            if doc.get("ok") != ok or (run.returncode == 0) != ok:
                problems.append("ok %s, exit %d, expected ok %s (error: %s)" %
                                (doc.get("ok"), run.returncode, ok, doc.get("error")))
            print("%-6s %s" % ("ok" if not problems else "FAILED", args), flush=True)
            if problems:
                failures.append((args, "\n".join(problems)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    missing = set(schemas) - {"common"} - {schema for schema, _, _ in CASES}
    if missing:
        failures.append(("(schemas)", "no case for " + ", ".join(sorted(missing))))
    for args, why in failures:
        print("\nFAILED: %s\n%s" % (args, why))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
