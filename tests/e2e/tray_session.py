"""What the tray and shortcut end-to-end tests add to harness.py: a session bus shared by the test
and the program, a stand-in for a desktop's tray host on it, and the map state of a window as the
window manager sees it.

The tray host owns org.kde.StatusNotifierWatcher, records the status-notifier items that register
and reads and clicks their exported menus. Every D-Bus call it makes is asynchronous, and waiting
iterates the main context, so the watcher keeps answering while a test waits."""
import os
import re
import subprocess
import sys
import time

import harness

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class SessionBus:
    """A private session bus in a process group of its own."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            harness.end_process_group(self.process)
            raise AssertionError("the session bus did not start")

    def stop(self):
        harness.end_process_group(self.process)


def start_program(desktop, program, bus=None, preload=None):
    """Runs the program on the desktop. With `bus`, on that session bus instead of the fresh one
    that harness.Program makes for it; with `preload`, with that library preloaded into it."""
    settings = []
    if bus is not None:
        settings.append("DBUS_SESSION_BUS_ADDRESS=" + bus.address)
    if preload is not None:
        settings.append("LD_PRELOAD=" + preload)
    command = ["env"] + settings + [program] if settings else [program]
    return harness.Program(desktop, command)


def wait_for_window(desktop, running):
    """The program's first window; when the program ends first, says how it ended."""
    try:
        return desktop.wait_for_window()
    except harness.WaitTimeout:
        if running.process.poll() is None:
            # Still running without a window: show where its threads are before the test ends it.
            sys.stderr.write(running._live_backtrace())
            raise
        code = running.wait()
        raise AssertionError("the program ended with %s before showing a window:\n%s"
                             % (code, running.stderr_text)) from None


def window_state(desktop, window):
    """'normal' (shown), 'iconic' (minimized) or 'withdrawn' (hidden) for a top-level window, or
    'unmapped' while the window manager has not mapped a normal one yet."""
    out = desktop._run(["xprop", "-id", window, "WM_STATE"]).stdout
    found = re.search(r"window state: (\w+)", out)
    state = found.group(1).lower() if found else "withdrawn"
    if state == "normal" and "IsViewable" not in desktop._run(["xwininfo", "-id", window]).stdout:
        return "unmapped"
    return state


def wait_for_state(desktop, window, state, timeout=harness.DEFAULT_TIMEOUT):
    try:
        harness.wait_until(lambda: window_state(desktop, window) == state, timeout,
                           what="window %s to be %s" % (window, state))
    except harness.WaitTimeout as error:
        raise harness.WaitTimeout("%s; it is %s" % (error, window_state(desktop, window))) from None


def active_window(desktop):
    done = desktop._run(["xdotool", "getactivewindow"])
    return int(done.stdout.strip()) if done.returncode == 0 and done.stdout.strip() else None


def press(desktop, *keys):
    """Presses the keys together and releases them in reverse order, each as its own event: a
    combined `xdotool key` releases the modifiers before the key."""
    command = ["xdotool"]
    for key in keys:
        command += ["keydown", key]
    for key in reversed(keys):
        command += ["keyup", key]
    desktop.tool(*command)


def icon_files(desktop):
    folder = os.path.join(desktop.runtime_dir, "moxvale")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class TrayHost:
    def __init__(self, bus, timeout=60):
        self.items = []  # (bus name, object path) in the order they registered
        self.context = GLib.MainContext.default()
        self.timeout = timeout
        self.bus = Gio.DBusConnection.new_for_address_sync(
            bus.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.registration = self.bus.register_object(
            "/StatusNotifierWatcher", node.interfaces[0], self._on_call, self._on_get_property, None)
        self.owned = None
        self.owner = Gio.bus_own_name_on_connection(
            self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
            lambda *_: setattr(self, "owned", True), lambda *_: setattr(self, "owned", False))
        self.wait_until(lambda: self.owned is not None, "owning the watcher name")
        if not self.owned:
            raise RuntimeError("another process owns org.kde.StatusNotifierWatcher")

    def close(self):
        Gio.bus_unown_name(self.owner)
        self.bus.unregister_object(self.registration)
        self.bus.close_sync(None)

    # The watcher side.
    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            # An item gives either its object path (then it is reached at the sender's name) or a
            # bus name (then at the default item path).
            if service.startswith("/"):
                item = (sender, service)
            else:
                item = (service, "/StatusNotifierItem")
            invocation.return_value(None)
            # A second registration of the same item changes nothing, as with the desktops' hosts.
            if item in self.items:
                return
            self.items.append(item)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item[0] + item[1],)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _on_get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [a + b for a, b in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    # Waiting without blocking the watcher.
    def iterate(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not self.context.iteration(False):
                time.sleep(0.01)

    def wait_until(self, predicate, what, timeout=None):
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not predicate():
            if time.monotonic() > end:
                raise TimeoutError("timed out " + what)
            if not self.context.iteration(False):
                time.sleep(0.01)

    def call(self, name, path, interface, method, parameters, reply_type):
        result = {}

        def done(connection, outcome):
            try:
                result["value"] = connection.call_finish(outcome).unpack()
            except GLib.Error as error:
                result["error"] = error

        self.bus.call(name, path, interface, method, parameters, GLib.VariantType(reply_type),
                      Gio.DBusCallFlags.NONE, self.timeout * 1000, None, done)
        self.wait_until(lambda: result, "for " + method)
        if "error" in result:
            raise result["error"]
        return result["value"]

    # The item side.
    def wait_for_item(self, timeout=None):
        self.wait_until(lambda: self.items, "for a status-notifier item to register", timeout)
        return self.items[0]

    def item_property(self, item, name):
        (value,) = self.call(item[0], item[1], "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")
        return value

    def menu_items(self, item):
        """The top-level entries of the item's menu as (id, properties) in menu order."""
        menu_path = self.item_property(item, "Menu")
        _, layout = self.call(item[0], menu_path, "com.canonical.dbusmenu", "GetLayout",
                              GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, _, children = layout
        return [(child[0], child[1]) for child in children]

    def click(self, item, entry_id):
        """Clicks a menu entry. The item runs it before it answers."""
        menu_path = self.item_property(item, "Menu")
        self.call(item[0], menu_path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("i", 0), 0)), "()")
