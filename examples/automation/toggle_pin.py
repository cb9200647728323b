#!/usr/bin/python3
"""Drives a pin of the main device through EXTEST and reads its loopback, through
Pinloom's automation object.

    toggle_pin.py [--bsdl FILE] [--idcode HEX] PIN LOOPBACK

Connects to the first adapter, detects the chain, selects the device with the IDCODE
(default: the demo board's microcontroller), loads its BSDL file, samples the pins,
then drives PIN to 1 and to 0 and reads the input LOOPBACK each time. A tristate
output needs its control cell enabled: this example takes the nearest CONTROL cell
below the output cell, as the demo board's BSDL files lay them out. Exit status 0
when the loopback follows the pin.
"""

import argparse
import os
import sys

from pinloom_client import Pinloom

DEMO_BSDL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo",
                         "pl_mcu100.bsd")


def control_cell(app, output):
    """The control cell of a tristate output, -1 for an output without one."""
    if app.BSDL_CellFunction(output) not in ("OUTPUT3", "BIDIR"):
        return -1
    for row in range(output - 1, -1, -1):
        if app.BSDL_CellFunction(row) == "CONTROL":
            return row
    return -1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bsdl", default=DEMO_BSDL, help="BSDL file of the device")
    parser.add_argument("--idcode", default="4F80156B", help="IDCODE of the device (8 hex digits)")
    parser.add_argument("pin")
    parser.add_argument("loopback")
    args = parser.parse_args()

    with Pinloom() as app:
        app.JTAG_ScanDongles()
        if not app.JTAG_OpenDongle():
            sys.exit("cannot open the adapter")
        idcodes = [app.JTAG_IDCode(k) for k in range(app.JTAG_ChainCount)]
        if args.idcode.upper() not in idcodes:
            sys.exit(f"no device with IDCODE {args.idcode} on the chain {idcodes}")
        app.JTAG_SelectChainPosition = idcodes.index(args.idcode.upper())

        app.BSDL_Filename = os.path.abspath(args.bsdl)
        app.BSDL_Sample()
        output = app.BSDL_CellIndexFromPort(args.pin)
        loopback = app.BSDL_CellIndexFromPort(args.loopback)
        if output < 0 or loopback < 0:
            sys.exit(f"{args.pin} or {args.loopback} is not a port of {args.bsdl}")
        control = control_cell(app, output)

        ok = True
        for level in (1, 0):
            if control >= 0:
                app.BSDL_CellValueWrite(control, 1)  # this board's control cells enable at 1
            app.BSDL_CellValueWrite(output, level)
            # A scan captures before it updates: the second one reads the pin as driven.
            app.BSDL_Extest()
            app.BSDL_Extest()
            read = int(app.BSDL_CellValue(loopback) or -1)
            print(f"{args.pin} driven {level}, {args.loopback} reads {read}")
            ok = ok and read == level
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
