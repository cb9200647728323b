#!/usr/bin/python3
"""A small Python client for Pinloom's automation object on the D-Bus session bus.

    from pinloom_client import Pinloom
    app = Pinloom()                      # starts Pinloom if it is registered and not running
    app.BSDL_Filename = "cpu.bsd"        # properties read and write like attributes
    print(app.BSR_Len, app.BSDL_CellPort(0))
    app.BSDL_Sample()                    # methods are called by name
    app.Release()                        # or let the connection close

Members are looked up when they are used, as with late binding: a name that has a
get_/put_ method is a property, any other name a method. A failed call raises
dbus.exceptions.DBusException whose get_dbus_name() is
org.pinloom.Pinloom.Error.Unexpected (the failure's text in get_dbus_message()) or
org.pinloom.Pinloom.Error.Busy.

Run as a program, `pinloom_client.py hold` creates an object, prints its path and
holds it until Enter or end of input, so that one-shot clients such as `gdbus call` can
use it meanwhile (an object lives only as long as the connection that created it).
"""

import sys
import xml.etree.ElementTree as ElementTree

import dbus

BUS_NAME = "org.pinloom.Pinloom"
FACTORY_PATH = "/org/pinloom/Pinloom"
FACTORY_INTERFACE = "org.pinloom.Pinloom.Factory"
OBJECT_INTERFACE = "org.pinloom.Pinloom.IcoPinloom"

# dispatch flags of Invoke
DISPATCH_METHOD = 1
DISPATCH_PROPERTYGET = 2
DISPATCH_PROPERTYPUT = 4


def plain(value):
    """A D-Bus value as a plain Python value."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32,
                          dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Array):
        return [plain(v) for v in value]
    return value


class Pinloom:
    """One coPinloom object of the running Pinloom program."""

    def __init__(self, bus=None):
        bus = bus if bus is not None else dbus.SessionBus()
        factory = bus.get_object(BUS_NAME, FACTORY_PATH, introspect=False)
        path = factory.CreateObject(dbus_interface=FACTORY_INTERFACE)
        proxy = bus.get_object(BUS_NAME, path, introspect=False)
        signatures = {}
        xml = proxy.Introspect(dbus_interface="org.freedesktop.DBus.Introspectable")
        for interface in ElementTree.fromstring(xml).iter("interface"):
            if interface.get("name") != OBJECT_INTERFACE:
                continue
            for method in interface.iter("method"):
                signatures[method.get("name")] = "".join(
                    arg.get("type") for arg in method.iter("arg") if arg.get("direction") == "in")
        self.__dict__.update(path=str(path), _bus=bus, _object=dbus.Interface(proxy, OBJECT_INTERFACE),
                             _signatures=signatures)

    def _call(self, method, *args):
        result = getattr(self._object, method)(*args, signature=self._signatures[method])
        return plain(result)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        if "get_" + name in self._signatures:
            return self._call("get_" + name)
        if name in self._signatures:
            return lambda *args: self._call(name, *args)
        raise AttributeError(f"Pinloom has no member {name}")

    def __setattr__(self, name, value):
        if "put_" + name not in self._signatures:
            raise AttributeError(f"Pinloom has no property {name} to set")
        self._call("put_" + name, value)

    def invoke(self, name, flags, *args):
        """Calls a member by its DISPID, as a dispatch client does."""
        dispid = plain(self._object.GetIDsOfNames([name]))[0]
        return plain(self._object.Invoke(dispid, flags, dbus.Array(args, signature="v")))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.Release()


def hold():
    app = Pinloom()
    print(app.path, flush=True)
    sys.stdin.readline()
    app.Release()


if __name__ == "__main__":
    if sys.argv[1:] == ["hold"]:
        hold()
    else:
        print(__doc__)
        sys.exit(2)
