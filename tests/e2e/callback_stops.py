#!/usr/bin/python3
"""A handler that fails inside a callback from C (a tray menu item, the global shortcut) stops the
program the way every stop does: its message on the error output, exit code 101, and no static
destructor run on the way out (the probe's own ends the process with 7 if it runs).

Argument: the shell probe."""
import sys
import unittest

import harness
import tray_session

PROBE = sys.argv.pop(1)
PAGE = "/index.html=<!DOCTYPE html><title>probe</title><body style='background:#0080ff'></body>"


class CallbackStops(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.bus = tray_session.SessionBus()
        self.addCleanup(self.bus.stop)
        self.host = tray_session.TrayHost(self.bus)
        self.addCleanup(self.host.close)
        command = [PROBE, "--url", "index.html", "--asset", PAGE, "--failing-callbacks", "Ctrl+Alt+J"]
        self.program = harness.Program(self.desktop, ["env", "DBUS_SESSION_BUS_ADDRESS=" + self.bus.address]
                                       + command)
        self.addCleanup(self.program.stop)
        self.program.wait_for_line(lambda line: line == "callbacks ready", timeout=120)
        tray_session.wait_for_window(self.desktop, self.program)

    def assert_stopped(self, message):
        self.assertEqual(self.program.wait(), 101)
        self.assertIn(message, self.program.stderr_text)

    def test_a_failing_tray_item_stops_with_101(self):
        item = self.host.wait_for_item()
        entries = {props.get("label"): entry_id for entry_id, props in self.host.menu_items(item)}
        try:
            self.host.click(item, entries["Fail"])
        except tray_session.GLib.Error:
            # The process may end before its answer leaves.
            pass
        self.assert_stopped("the tray handler failed: the probe's tray item throws\n")

    def test_a_failing_shortcut_handler_stops_with_101(self):
        tray_session.press(self.desktop, "ctrl", "alt", "j")
        self.assert_stopped("the global shortcut handler failed: the probe's shortcut throws\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
