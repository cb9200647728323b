#!/usr/bin/env python3
"""Writes board.net, the demo board's netlist in KiCad's export format (kicadsexpr), from
board.ini and the three BSDL files' pin maps, next to this script.

U1 is the CPLD, U2 the microcontroller, U3 the I/O expander, U4 the SPI flash (SO-8),
U5 the NOR flash (TSOP-56), J1 the JTAG header, R1 ... the pull resistors of board.ini's
[PULLS] (to +3V3 or GND), SW1 ... a push button on each net a [STIMULI] entry drives. Ports on no wire are single-pin "unconnected-" nets, as KiCad
writes them. The flash pin numbers follow the parts' usual pinouts; the connection test
only resolves the boundary-scan devices' pins, by their BSDL pin maps.
"""
import configparser
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))

DEVICES = [("U1", "CPLD", "pl_cpld36.bsd", "PL_CPLD36", "Package_LCC:PLCC-44"),
           ("U2", "MCU", "pl_mcu100.bsd", "PL_MCU100", "Package_QFP:LQFP-100_14x14mm_P0.5mm"),
           ("U3", "IOX", "pl_iox16.bsd", "PL_IOX16", "Package_SO:TSSOP-24_4.4x7.8mm_P0.65mm")]

SPI_PINS = {"CS": ("1", "S#"), "MISO": ("2", "DQ1"), "MOSI": ("5", "DQ0"), "SCK": ("6", "C")}
SPI_POWER = {"3": "W#", "7": "HOLD#", "8": "VCC"}
SPI_GROUND = {"4": "VSS"}

NOR_PINS = {"A22": "2", "A15": "3", "A14": "4", "A13": "5", "A12": "6", "A11": "7", "A10": "8",
            "A9": "9", "A8": "10", "A19": "11", "A20": "12", "WE#": "13", "RESET#": "14",
            "A21": "15", "WP#/ACC": "16", "A18": "18", "A17": "19", "A7": "20", "A6": "21",
            "A5": "22", "A4": "23", "A3": "24", "A2": "25", "A1": "26", "A0": "31", "CE#": "32",
            "OE#": "34", "DQ0": "35", "DQ8": "36", "DQ1": "37", "DQ9": "38", "DQ2": "39",
            "DQ10": "40", "DQ3": "41", "DQ11": "42", "DQ4": "44", "DQ12": "45", "DQ5": "46",
            "DQ13": "47", "DQ6": "48", "DQ14": "49", "DQ7": "50", "DQ15/A-1": "51",
            "BYTE#": "53", "A16": "54"}
NOR_KEYS = {"CE": "CE#", "OE": "OE#", "WE": "WE#", "RESET": "RESET#", "BYTE": "BYTE#",
            "WP": "WP#/ACC", "DQ15": "DQ15/A-1"}
NOR_POWER = {"29": "VIO", "43": "VCC"}
NOR_GROUND = {"33": "VSS", "52": "VSS"}

JTAG = {"TCK": "1", "TDO": "3", "TMS": "5", "TRST_N": "7", "TDI": "9"}


def pin_map(bsdl):
    """Port -> package pins, and port -> mode, of a demo BSDL file."""
    text = open(os.path.join(HERE, bsdl)).read()
    modes = dict(re.findall(r"^\s+(\w+)\s*:\s*(in|out|inout|linkage)\s", text, re.M))
    pins = {}
    for port, pin in re.findall(r'"(\w+)\s*:\s*(\(?[\d, ]+\)?)\s*,?"', text):
        pins[port] = [p.strip() for p in pin.strip(" ,()").split(",") if p.strip()]
    return pins, modes


def quoted(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    board = configparser.ConfigParser(strict=False)
    board.optionxform = str
    board.read(os.path.join(HERE, "board.ini"))
    ref_of = {name: ref for ref, name, _, _, _ in DEVICES}
    maps = {name: pin_map(bsdl) for _, name, bsdl, _, _ in DEVICES}

    # Each port a set of its own; wires join them.
    parent = {}

    def node_of(net):
        dev, port = net.split(".")
        return (ref_of[dev], port)

    for _, name, _, _, _ in DEVICES:
        for port in maps[name][0]:
            parent[(ref_of[name], port)] = (ref_of[name], port)

    def root(n):
        while parent[n] != n:
            n = parent[n]
        return n

    for k in range(int(board["WIRES"]["COUNT"])):
        a, b = (node_of(x.strip()) for x in board["WIRES"]["WIRE%d" % k].split(","))
        parent[root(b)] = root(a)

    nets = {}  # name -> nodes (ref, pin, function, type)
    net_of_root = {}

    def add(net, ref, pin, function, pintype):
        nets.setdefault(net, []).append((ref, pin, function, pintype))

    def port_type(name, port):
        return {"in": "input", "out": "output", "inout": "bidirectional",
                "linkage": "power_in"}[maps[name][1][port]]

    power_ports = {"VCC": "+3V3", "VDD": "+3V3", "GND": "GND", "VSS": "GND"}
    for ref, name, _, _, _ in DEVICES:
        pins, _ = maps[name]
        for port, package_pins in pins.items():
            if port in power_ports:
                for p in package_pins:
                    add(power_ports[port], ref, p, port, "power_in")
            elif port in JTAG:
                continue
            else:
                r = root((ref, port))
                net = net_of_root.setdefault(r, "/" + r[1])
                add(net, ref, package_pins[0], port, port_type(name, port))

    # The chain: TCK, TMS and TRST_N shared, TDI through every device to TDO.
    for port in ("TCK", "TMS", "TRST_N"):
        add("/" + port, "J1", JTAG[port], port, "passive")
        for ref, name, _, _, _ in DEVICES:
            if port in maps[name][0]:
                add("/" + port, ref, maps[name][0][port][0], port, "input")
    chain = ["/TDI"] + ["/%s_TDO" % name for _, name, _, _, _ in DEVICES[:-1]] + ["/TDO"]
    add("/TDI", "J1", JTAG["TDI"], "TDI", "passive")
    add("/TDO", "J1", JTAG["TDO"], "TDO", "passive")
    for i, (ref, name, _, _, _) in enumerate(DEVICES):
        add(chain[i], ref, maps[name][0]["TDI"][0], "TDI", "input")
        add(chain[i + 1], ref, maps[name][0]["TDO"][0], "TDO", "output")
    add("GND", "J1", "2", "GND", "passive")
    add("GND", "J1", "10", "GND", "passive")

    def net_of(board_net):
        ref, port = node_of(board_net)
        return net_of_root[root((ref, port))]

    for key, (pin, function) in SPI_PINS.items():
        add(net_of(board["SPI_FLASH"][key]), "U4", pin, function, "bidirectional")
    for pin, function in SPI_POWER.items():
        add("+3V3", "U4", pin, function, "power_in" if function == "VCC" else "input")
    for pin, function in SPI_GROUND.items():
        add("GND", "U4", pin, function, "power_in")
    for key, value in board["NOR_FLASH"].items():
        if key in ("TYPE", "IMAGE", "WP_PROTECTS") or not value:
            continue
        function = NOR_KEYS.get(key, key)
        add(net_of(value), "U5", NOR_PINS[function], function, "bidirectional")
    for pin, function in NOR_POWER.items():
        add("+3V3", "U5", pin, function, "power_in")
    for pin, function in NOR_GROUND.items():
        add("GND", "U5", pin, function, "power_in")

    resistors = []
    for k in range(int(board["PULLS"]["COUNT"])):
        net, kind = (x.strip() for x in board["PULLS"]["PULL%d" % k].split(","))
        ref = "R%d" % (k + 1)
        resistors.append(ref)
        add(net_of(net), ref, "1", "", "passive")
        add("+3V3" if kind == "UP" else "GND", ref, "2", "", "passive")

    # A net that a stimulus drives has a push button to the rail its pull is not on.
    switches = []
    pulled_down = {net_of(v.split(",")[0].strip()) for k, v in board["PULLS"].items()
                   if k != "COUNT" and v.split(",")[1].strip() == "DOWN"}
    for k in range(int(board["STIMULI"]["COUNT"]) if "STIMULI" in board else 0):
        net = net_of(board["STIMULI"]["STIMULUS%d" % k].split(",")[0].strip())
        ref = "SW%d" % (k + 1)
        switches.append(ref)
        add(net, ref, "1", "", "passive")
        add("+3V3" if net in pulled_down else "GND", ref, "2", "", "passive")

    # Single-pin nets are unconnected pins, as KiCad names them.
    for name in list(nets):
        if len(nets[name]) == 1 and nets[name][0][0].startswith("U"):
            ref, pin, function, pintype = nets.pop(name)[0]
            nets["unconnected-(%s-%s-Pad%s)" % (ref, function, pin)] = [(ref, pin, function, pintype)]

    out = ['(export (version "E")',
           '  (design (source "board.kicad_sch") (tool "Eeschema 7.0 (written by make_netlist.py)"))',
           "  (components"]
    comps = [(ref, value, fp) for ref, _, _, value, fp in DEVICES]
    comps += [("U4", "M25PX16", "Package_SO:SOIC-8_5.23x5.23mm_P1.27mm"),
              ("U5", "S29GL128N", "Package_SO:TSOP-I-56_14x20mm_P0.5mm"),
              ("J1", "JTAG", "Connector_PinHeader_2.54mm:PinHeader_2x05_P2.54mm_Vertical")]
    comps += [(r, "10k", "Resistor_SMD:R_0603_1608Metric") for r in resistors]
    comps += [(sw, "SW_Push", "Button_Switch_SMD:SW_SPST_CK_RS282G05A3") for sw in switches]
    for ref, value, fp in comps:
        part = "R" if ref.startswith("R") else value
        lib = "Device" if ref.startswith("R") else "pinloom"
        out.append("    (comp (ref %s) (value %s) (footprint %s)\n      (libsource (lib %s) (part %s) (description \"\")))"
                   % (quoted(ref), quoted(value), quoted(fp), quoted(lib), quoted(part)))
    out.append("  )")
    out.append("  (nets")
    for code, name in enumerate(sorted(nets, key=lambda n: (n.startswith("unconnected"), n)), 1):
        out.append("    (net (code %s) (name %s)" % (quoted(str(code)), quoted(name)))
        for ref, pin, function, pintype in nets[name]:
            fn = " (pinfunction %s)" % quoted(function) if function else ""
            out.append("      (node (ref %s) (pin %s)%s (pintype %s))"
                       % (quoted(ref), quoted(pin), fn, quoted(pintype)))
        out[-1] += ")"
    out.append("  )")
    out.append(")")
    with open(os.path.join(HERE, "board.net"), "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
