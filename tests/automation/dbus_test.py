#!/usr/bin/python3
"""The automation object through real clients (python3-dbus and gdbus) on a private
session bus, against the simulated demo board.

The script registers the server with `pinloom -RegServer` into a temporary data
directory, starts a private bus (dbus-run-session) whose only service directory is that
one, and runs the tests inside it: every client's first call starts `pinloom
-Automation` by activation (offscreen), and each test ends it by releasing its objects.

Usage: dbus_test.py PINLOOM SOURCE_DIR
Exit status 77 (skipped) when the bus tools or python3-dbus are missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PINLOOM = SOURCE = None
BUS_NAME = "org.pinloom.Pinloom"
DEMO = MCU = IOX = None
MAIN_IDCODE = "4F80156B"


def configure(pinloom, source):
    global PINLOOM, SOURCE, DEMO, MCU, IOX
    PINLOOM, SOURCE = os.path.abspath(pinloom), os.path.abspath(source)
    DEMO = os.path.join(SOURCE, "demo")
    MCU, IOX = os.path.join(DEMO, "pl_mcu100.bsd"), os.path.join(DEMO, "pl_iox16.bsd")
    sys.path.insert(0, os.path.join(SOURCE, "examples", "automation"))


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={tmp}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def outer(pinloom, source):
    """Registers the server into a temporary data directory and runs the tests on a
    private bus that activates services from there."""
    for tool in ("dbus-run-session", "gdbus"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 77
    if subprocess.run(["/usr/bin/python3", "-c", "import dbus"]).returncode != 0:
        print("skipped: python3-dbus is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="pinloom-dbus-") as tmp:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "data"),
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"), QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=tmp)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        registered = subprocess.run([pinloom, "-RegServer"], env=env, capture_output=True, text=True)
        if registered.returncode != 0:
            print("pinloom -RegServer failed:", registered.stderr)
            return 1
        services = os.path.join(env["XDG_DATA_HOME"], "dbus-1", "services")
        config = os.path.join(tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(tmp=tmp, services=services))
        return subprocess.run(["dbus-run-session", "--config-file", config, "--", "/usr/bin/python3",
                               os.path.abspath(__file__), "--inner", pinloom, source],
                              env=env).returncode


# ---- Inside the private bus ----

def new_connection():
    import dbus
    return dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])


_daemon = None


def bus_daemon():
    import dbus
    global _daemon
    if _daemon is None:
        connection = new_connection()
        _daemon = dbus.Interface(connection.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                 "org.freedesktop.DBus")
    return _daemon


def server_pid():
    """The process that owns the bus name, None when nobody does."""
    import dbus
    try:
        return int(bus_daemon().GetConnectionUnixProcessID(BUS_NAME))
    except dbus.exceptions.DBusException as e:
        if e.get_dbus_name() == "org.freedesktop.DBus.Error.NameHasNoOwner":
            return None
        raise


def wait_until(condition, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] == "Z"  # ended, not yet reaped
    except FileNotFoundError:
        return True


def read_until(stream, text, seconds):
    """Reads lines of a child's output until one holds the text; False at the deadline."""
    import select
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        line = stream.readline()
        if not line:
            break
        if text in line:
            return True
    return False


def gdbus(path, method, *args):
    """gdbus call on an object; (exit status, output, error text)."""
    done = subprocess.run(["gdbus", "call", "--session", "-d", BUS_NAME, "-o", path, "-m",
                           "org.pinloom.Pinloom.IcoPinloom." + method, *args],
                          capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout.strip(), done.stderr.strip()


class ServerTest(unittest.TestCase):
    """Each test starts the server by activation and ends it by releasing every object."""

    def setUp(self):
        from pinloom_client import Pinloom
        self.assertIsNone(server_pid(), "a server from an earlier test still runs")
        self.app = Pinloom(bus=new_connection())
        self.pid = server_pid()

    def tearDown(self):
        if self.app is not None:
            self.app.Release()
        self.assertTrue(wait_until(lambda: server_pid() is None and process_gone(self.pid)),
                        "the server did not end with its last object")

    def assertFails(self, call, error="Unexpected", text=None):
        import dbus
        with self.assertRaises(dbus.exceptions.DBusException) as raised:
            call()
        self.assertEqual(raised.exception.get_dbus_name(), "org.pinloom.Pinloom.Error." + error)
        if text is not None:
            self.assertIn(text, raised.exception.get_dbus_message())

    def connect_and_detect(self, app):
        self.assertGreaterEqual(app.JTAG_ScanDongles(), 1)
        self.assertIs(app.JTAG_OpenDongle(), True)
        self.assertEqual(app.JTAG_ChainCount, 3)


class ActivationTest(ServerTest):
    def test_started_by_the_first_call_and_ended_by_the_last_release(self):
        with open(f"/proc/{self.pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")
        self.assertEqual(os.path.realpath(args[0].decode()), os.path.realpath(PINLOOM))
        self.assertIn(b"-Automation", args)
        # A second object of the same client: releasing the first does not end the program.
        from pinloom_client import Pinloom
        second = Pinloom(bus=new_connection())
        self.assertNotEqual(second.path, self.app.path)
        second.Release()
        time.sleep(0.3)
        self.assertEqual(server_pid(), self.pid)
        self.assertEqual(self.app.Version, "1.0.0.5")

    def test_a_closed_connection_releases_the_last_object(self):
        self.app._bus.close()
        self.app = None
        self.assertTrue(wait_until(lambda: server_pid() is None and process_gone(self.pid)),
                        "the server did not end when its only client went away")


class MemberTest(ServerTest):
    def test_before_any_bsdl_file(self):
        app = self.app
        self.assertEqual(app.Version, "1.0.0.5")
        self.assertEqual((app.BSR_Len, app.IR_OpCodeCount, app.BSDL_Filename), (0, 0, ""))
        for index in (0, 5, -1):
            self.assertEqual(app.BSDL_CellPort(index), "")
            self.assertEqual(app.BSDL_CellValue(index), "")
        app.BSDL_CellValueWrite(3, 1)  # no rows: nothing happens
        self.assertEqual(app.BSDL_CellIndexFromPort("TOUT0"), -1)
        self.assertFails(lambda: app.IR_Name(0))
        app.BSDL_Filename = os.path.join(DEMO, "missing.bsd")
        self.assertEqual(app.BSDL_Filename, "")

    def test_bsdl_file_and_cell_list(self):
        app = self.app
        app.BSDL_Filename = MCU
        self.assertEqual((app.BSR_Len, app.BSDL_Filename), (122, MCU))
        names = [app.IR_Name(i) for i in range(app.IR_OpCodeCount)]
        self.assertIn("EXTEST", names)
        self.assertFails(lambda: app.IR_Name(len(names)), text=str(len(names)))
        # A path without a file changes nothing and succeeds.
        app.BSDL_Filename = os.path.join(DEMO, "missing.bsd")
        self.assertEqual((app.BSDL_Filename, app.BSR_Len), (MCU, 122))

        self.assertEqual([app.BSDL_CellNum(74), app.BSDL_CellType(74), app.BSDL_CellPort(74),
                          app.BSDL_CellFunction(74), app.BSDL_CellValue(74),
                          app.BSDL_CellDirection(74), app.BSDL_CellDirection(73)],
                         ["74", "BC_1", "TOUT0", "OUTPUT3", "", "-", ""])
        self.assertEqual(app.BSDL_CellIndexFromPort("tout0"), 74)
        self.assertEqual(app.BSDL_CellIndexFromPort("NOPE"), -1)
        for value, text in ((-5, "0"), (2, "1"), (0, "0")):
            app.BSDL_CellValueWrite(3, value)
            self.assertEqual(app.BSDL_CellValue(3), text, value)
        self.assertEqual(app.BSDL_CellDirection(3), "-")
        for call in (lambda: app.BSDL_CellValueWrite(122, 1), lambda: app.BSDL_CellPort(122),
                     lambda: app.BSDL_CellNum(-1)):
            self.assertFails(call, text="out of bounds")

        # The DISPID path gives what the named method gives.
        self.assertEqual(app._object.GetIDsOfNames(["BSR_Len"]), [202])
        from pinloom_client import DISPATCH_PROPERTYGET
        self.assertEqual(app.invoke("BSR_Len", DISPATCH_PROPERTYGET), app.BSR_Len)

        app.BSDL_Filename = IOX
        self.assertEqual((app.BSR_Len, app.BSDL_CellPort(0) != "TOUT0"), (34, True))

    def test_write_only_flag(self):
        app = self.app
        self.assertIs(app.WriteOnly, False)
        for value, expected in (("True", True), (0, False), ("1", True), (False, False), (2.5, True)):
            app.WriteOnly = value
            self.assertIs(app.WriteOnly, expected, value)
        self.assertFails(lambda: setattr(app, "WriteOnly", "maybe"), text="maybe")
        self.assertIs(app.WriteOnly, True)

    def test_adapter_and_chain(self):
        app = self.app
        self.assertIs(app.JTAG_CloseDongle(), True)  # not connected: nothing to do
        self.assertIs(app.JTAG_Connected, False)
        self.assertEqual(app.JTAG_ChainCount, 0)  # not connected: nothing detected
        self.connect_and_detect(app)
        self.assertIs(app.JTAG_OpenDongle(), True)  # already connected
        self.assertIs(app.JTAG_Connected, True)
        self.assertEqual([app.JTAG_IDCode(k) for k in (-1, 0, 1, 2, 3)],
                         ["error", "1C51A56B", MAIN_IDCODE, "0E6D256B", "error"])
        app.JTAG_SelectChainPosition = 1
        self.assertEqual(app.JTAG_SelectChainPosition, 1)
        self.assertEqual(app.JTAG_ChainCount, 3)  # detects again: no position chosen
        self.assertEqual(app.JTAG_SelectChainPosition, -1)
        app.JTAG_SelectChainPosition = 5
        self.assertEqual(app.JTAG_SelectChainPosition, -1)
        self.assertIs(app.JTAG_CloseDongle(), True)
        self.assertIs(app.JTAG_Connected, False)
        self.assertIs(app.JTAG_CloseDongle(), True)
        self.assertEqual(app.JTAG_ChainCount, 3)  # the old list, not detected again

    def test_pins_through_the_image(self):
        """After Extest, bits written to the image reach the pins with the next shift and
        the loopback comes back in the read area."""
        app = self.app
        self.connect_and_detect(app)
        app.JTAG_SelectChainPosition = 1
        app.BSDL_Filename = MCU
        self.assertIs(app.BSDL_Sample(), True)
        self.assertIs(app.BSDL_Extest(), True)
        control, out, loop = 73, app.BSDL_CellIndexFromPort("TOUT2"), app.BSDL_CellIndexFromPort("TIN2")
        app.BSDL_ArrayBitValue_Write(control, 1)  # drive TOUT0..5
        for level in (1, 0, 1):
            app.BSDL_ArrayBitValue_Write(out, level)
            self.assertIs(app.BSDL_ShiftCurData(), True)
            self.assertIs(app.BSDL_ShiftCurData(), True)  # captures before it updates
            self.assertEqual(app.BSDL_ArrayBitValue_Read(loop), level)
        self.assertFails(lambda: app.BSDL_ArrayBitValue_Write(8 * 65535, 1), text="out of bounds")
        self.assertFails(lambda: app.BSDL_ArrayBitValue_Read(8 * 65537), text="out of bounds")

    def test_toggle_pin_example(self):
        done = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "examples", "automation",
                                                                "toggle_pin.py"),
                               "--bsdl", MCU, "TOUT4", "TIN4"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("TOUT4 driven 1, TIN4 reads 1", done.stdout)
        self.assertIn("TOUT4 driven 0, TIN4 reads 0", done.stdout)
        # The example's object is gone; ours still sees the program's state it left.
        self.assertEqual(self.app.BSDL_Filename, MCU)
        self.assertEqual(self.app.BSDL_CellValue(self.app.BSDL_CellIndexFromPort("TIN4")), "0")


class NoScreenTest(ServerTest):
    def test_message_boxes_are_logged_and_answered_by_their_default(self):
        """The server runs offscreen: a member that reaches a message box returns, and
        later calls are served."""
        app = self.app
        self.assertIs(app.BSDL_Extest(), True)  # no cells: "BitCount SDR = 0"
        app.BSDL_Filename = MCU
        for path in (DEMO, ""):  # no file: nothing changes, the call succeeds
            app.BSDL_Filename = path
            self.assertEqual((app.BSDL_Filename, app.BSR_Len), (MCU, 122))
        # Not a regular file: not read, the load's own error; the cells are gone.
        self.assertFails(lambda: setattr(app, "BSDL_Filename", "/dev/zero"), text="Not a regular file")
        self.assertEqual(app.BSR_Len, 0)
        self.assertIs(app.BSDL_Sample(), True)  # "BitCount SDR = 0" again
        self.assertEqual(app.Version, "1.0.0.5")


class ClientsTest(ServerTest):
    def test_two_clients_share_the_program_state(self):
        from pinloom_client import Pinloom
        other_connection = new_connection()
        other = Pinloom(bus=other_connection)
        self.assertNotEqual(other.path, self.app.path)
        other.BSDL_Filename = MCU
        self.assertEqual((self.app.BSDL_Filename, self.app.BSR_Len), (MCU, 122))
        self.app.BSDL_CellValueWrite(5, 1)
        self.assertEqual(other.BSDL_CellValue(5), "1")
        # Only the creator releases an object.
        import dbus
        stranger = dbus.Interface(other_connection.get_object(BUS_NAME, self.app.path),
                                  "org.pinloom.Pinloom.IcoPinloom")
        with self.assertRaises(dbus.exceptions.DBusException) as raised:
            stranger.Release()
        self.assertEqual(raised.exception.get_dbus_name(), "org.freedesktop.DBus.Error.AccessDenied")
        self.assertEqual(self.app.BSR_Len, 122)
        # A client whose connection closes releases its objects; the other goes on.
        other_connection.close()
        self.assertTrue(wait_until(lambda: gdbus(other.path, "get_Version")[0] != 0, 5))
        self.assertEqual(self.app.BSR_Len, 122)
        self.assertEqual(server_pid(), self.pid)

    def test_gdbus(self):
        path = self.app.path
        calls = [
            (("get_Version",), "('1.0.0.5',)"),
            (("put_BSDL_Filename", MCU), "()"),
            (("BSDL_CellPort", "74"), "('TOUT0',)"),
            (("BSDL_CellValueWrite", "3", "2"), "()"),
            (("BSDL_CellValue", "3"), "('1',)"),
            (("get_JTAG_Connected",), "(<false>,)"),
            (("BSDL_Sample",), "(<true>,)"),
            (("GetIDsOfNames", "['BSR_Len', 'nothing']"), None),
            (("GetIDsOfNames", "['bsr_len']"), "([202],)"),
            (("Invoke", "202", "2", "[]"), "(<122>,)"),
            (("Invoke", "213", "1", "[<3>, <'-1'>]"), "(<@av []>,)"),
            (("Invoke", "211", "1", "[<int64 3>]"), "(<'0'>,)"),
            (("put_WriteOnly", "<'True'>"), "()"),
            (("get_WriteOnly",), "(<true>,)"),
        ]
        for args, expected in calls:
            status, out, err = gdbus(path, *args)
            if expected is None:
                self.assertNotEqual(status, 0, args)
                self.assertIn("org.pinloom.Pinloom.Error.UnknownName", err)
            else:
                self.assertEqual((status, out), (0, expected), (args, err))
        status, _, err = gdbus(path, "BSDL_CellPort", "500")
        self.assertNotEqual(status, 0)
        self.assertIn("org.pinloom.Pinloom.Error.Unexpected: Cell list index 500 out of bounds", err)
        import dbus
        with self.assertRaises(dbus.exceptions.DBusException) as raised:
            self.app._object.BSDL_CellPort("x", signature="s")
        self.assertEqual(raised.exception.get_dbus_name(), "org.freedesktop.DBus.Error.InvalidArgs")
        for call in (lambda: self.app._object.Invoke(202, 2, signature="ii"),
                     lambda: self.app._object.GetIDsOfNames("BSR_Len", signature="s"),
                     lambda: self.app._object.Release(1, signature="i")):
            with self.assertRaises(dbus.exceptions.DBusException) as raised:
                call()
            self.assertEqual(raised.exception.get_dbus_name(), "org.freedesktop.DBus.Error.InvalidArgs")

        xml = subprocess.run(["gdbus", "introspect", "--session", "--xml", "-d", BUS_NAME, "-o", path],
                             capture_output=True, text=True, timeout=30).stdout
        import xml.etree.ElementTree as ElementTree
        interface = next(i for i in ElementTree.fromstring(xml).iter("interface")
                         if i.get("name") == "org.pinloom.Pinloom.IcoPinloom")
        methods = {m.get("name"): {a.get("name").rsplit(".", 1)[1]: a.get("value")
                                   for a in m.iter("annotation")}
                   for m in interface.iter("method")}
        self.assertEqual(len([m for m in methods if m not in ("GetIDsOfNames", "Invoke", "Release")]), 29)
        self.assertEqual(methods["get_BSR_Len"],
                         {"DispId": "202", "HelpString": "returns the bit-length of the boundary scan register"})
        self.assertEqual(methods["put_JTAG_SelectChainPosition"], {"DispId": "219"})
        self.assertEqual(methods["JTAG_IDCode"], {"DispId": "226"})


class ChainTest(ServerTest):
    """The whole chain's interface on the same object: every device at once, pins as
    DEVICE.PORT."""

    CHAIN = "org.pinloom.Pinloom.Chain"
    IDCODES = [0x1C51A56B, int(MAIN_IDCODE, 16), 0x0E6D256B]
    NAMES = ["PL_CPLD36", "PL_MCU100", "PL_IOX16"]

    def chain(self):
        import dbus
        return dbus.Interface(self.app._object, self.CHAIN)

    def test_devices_sample_and_extest_across_devices(self):
        chain = self.chain()
        self.assertEqual(list(chain.Devices()), [])  # nothing detected yet
        self.assertEqual(dict(chain.Pins()), {})
        self.connect_and_detect(self.app)
        devices = [tuple(d) for d in chain.Devices()]
        self.assertEqual([d[:3] for d in devices], [(k, self.NAMES[k], self.IDCODES[k]) for k in range(3)])
        self.assertEqual([os.path.basename(d[3]) for d in devices],
                         ["pl_cpld36.bsd", "pl_mcu100.bsd", "pl_iox16.bsd"])
        self.assertEqual([d[4] for d in devices], ["BYPASS"] * 3)

        pins = chain.Sample()
        self.assertGreater(len(pins), 100)
        self.assertEqual((pins["PL_MCU100.USR_BTN0"], pins["PL_MCU100.TIN0"], pins["PL_IOX16.INT_N"]),
                         ("1", "0", "1"))
        self.assertEqual(dict(chain.Pins()), dict(pins))  # no scan, the same capture

        # CPLD.IO00 and IOX.P00 share a net: the expander reads what the CPLD drives.
        chain.SetInstruction("pl_iox16", "sample")
        for level in (True, False, True):
            chain.SetPin("PL_CPLD36.IO00", level)
            chain.Extest()
            self.assertEqual(chain.Pins()["PL_IOX16.P00"], "1" if level else "0", level)
        self.assertEqual([d[4] for d in chain.Devices()], ["EXTEST", "BYPASS", "SAMPLE"])
        # The first interface goes on working on the same program.
        self.assertEqual(self.app.JTAG_IDCode(1), MAIN_IDCODE)

    def test_failures_name_their_reason(self):
        chain = self.chain()
        self.assertFails(lambda: chain.Sample(), text="no chain detected")
        self.assertFails(lambda: chain.SetPin("PL_CPLD36.IO00", True), text="no device PL_CPLD36")
        self.connect_and_detect(self.app)
        for call, text in ((lambda: chain.SetPin("NOPE.IO00", True), "no device NOPE"),
                           (lambda: chain.SetPin("PL_CPLD36.NOPE", True), "NOPE"),
                           (lambda: chain.SetPin("PL_MCU100.TIN0", True), "TIN0 has no output cell"),
                           (lambda: chain.SetInstruction("PL_IOX16", "USERCODE"), "no instruction USERCODE"),
                           (lambda: chain.SetInstruction("U7", "HIGHZ"), "no device U7")):
            self.assertFails(call, text=text)
        self.assertEqual([tuple(d)[4] for d in chain.Devices()], ["BYPASS"] * 3)  # nothing changed
        import dbus
        with self.assertRaises(dbus.exceptions.DBusException) as raised:
            chain.SetPin("PL_CPLD36.IO00", signature="s")
        self.assertEqual(raised.exception.get_dbus_name(), "org.freedesktop.DBus.Error.InvalidArgs")

    def test_gdbus_and_introspection(self):
        path = self.app.path
        self.connect_and_detect(self.app)
        done = subprocess.run(["gdbus", "call", "--session", "-d", BUS_NAME, "-o", path, "-m",
                               self.CHAIN + ".Devices"], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("([(0, 'PL_CPLD36', 475112811, '"), done.stdout)
        xml = subprocess.run(["gdbus", "introspect", "--session", "--xml", "-d", BUS_NAME, "-o", path],
                             capture_output=True, text=True, timeout=30).stdout
        import xml.etree.ElementTree as ElementTree
        interfaces = {i.get("name"): i for i in ElementTree.fromstring(xml).iter("interface")}
        signatures = {m.get("name"): ["%s %s" % (a.get("direction"), a.get("type")) for a in m.iter("arg")]
                      for m in interfaces[self.CHAIN].iter("method")}
        self.assertEqual(signatures, {
            "Devices": ["out a(isiss)"], "Sample": ["out a{ss}"], "Pins": ["out a{ss}"],
            "SetPin": ["in s", "in b"], "SetInstruction": ["in s", "in s"], "Extest": []})
        self.assertIn("org.pinloom.Pinloom.IcoPinloom", interfaces)


class RegistrationTest(ServerTest):
    def run_pinloom(self, *args, data_home):
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        return subprocess.run([PINLOOM, *args], env=env, capture_output=True, text=True, timeout=60)

    def test_register_unregister_and_failure(self):
        with tempfile.TemporaryDirectory() as data:
            service = os.path.join(data, "dbus-1", "services", "org.pinloom.Pinloom.service")
            self.assertEqual(self.run_pinloom("/REGSERVER", data_home=data).returncode, 0)
            with open(service) as f:
                self.assertEqual(f.read(), "[D-BUS Service]\nName=org.pinloom.Pinloom\n"
                                           f"Exec={PINLOOM} -Automation\n")
            for _ in range(2):  # removing what is not there is no failure
                self.assertEqual(self.run_pinloom("-unregserver", data_home=data).returncode, 0)
                self.assertFalse(os.path.exists(service))
            blocker = os.path.join(data, "file")
            open(blocker, "w").close()
            failed = self.run_pinloom("-RegServer", data_home=blocker)
            self.assertNotEqual(failed.returncode, 0)
            self.assertIn("Cannot create", failed.stderr)

    def test_a_second_program_does_not_take_the_name(self):
        env = dict(os.environ)
        second = self.run_pinloom("-Automation", data_home=env["XDG_DATA_HOME"])
        self.assertEqual(second.returncode, 1)
        self.assertIn("served by another program", second.stderr)
        # A normal start runs as a desktop program without the name.
        normal = subprocess.Popen([PINLOOM], stderr=subprocess.PIPE, text=True)
        try:
            self.assertTrue(read_until(normal.stderr, "served by another program", 20))
            self.assertEqual(server_pid(), self.pid)
            self.assertIsNone(normal.poll())
        finally:
            normal.terminate()
            normal.wait(timeout=30)
            normal.stderr.close()
        self.assertEqual(self.app.Version, "1.0.0.5")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--inner":
        configure(sys.argv[2], sys.argv[3])
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
        sys.exit(0 if result.wasSuccessful() else 1)
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(outer(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
