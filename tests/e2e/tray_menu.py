#!/usr/bin/python3
"""The tray menu of the real program, read and clicked through a stand-in tray host on a private
session bus: the items, Hide and Show on the main window, Quit with its saved placement, and no
tray at all when the tray switch is off.

Arguments: the program with the tray on (and the shortcut Ctrl+Alt+K), the program with it off, and
a library that, preloaded, hands the indicator library its session bus a second late."""
import os
import struct
import sys
import unittest

import harness
import sites
import tray_session

TRAY_ON, TRAY_OFF, LATE_BUS = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
PORT = 47841
PLACEMENT = os.path.join("com.vexa.411dda", ".window-state.bin")
PAGE_BLUE = (0, 128, 255)


class Tray(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.site = sites.OpenSite(PORT, {"/": harness.page("")}).start()
        self.addCleanup(self.site.stop)
        self.bus = tray_session.SessionBus()
        self.addCleanup(self.bus.stop)
        self.host = tray_session.TrayHost(self.bus)
        self.addCleanup(self.host.close)

    def start(self, program, on_bus=True, preload=None):
        running = tray_session.start_program(self.desktop, program, self.bus if on_bus else None, preload)
        self.addCleanup(running.stop)
        window = tray_session.wait_for_window(self.desktop, running)
        tray_session.wait_for_state(self.desktop, window, "normal")
        # The window manager shows the window before the program has seen it mapped, and until then
        # the toolkit takes a minimize for a window that is not shown yet and leaves it as it is. The
        # program draws only a window it has seen mapped: its page in the window says it has.
        def page_drawn():
            x, y, width, height = self.desktop.geometry(window)
            return self.desktop.pixel(x + width // 2, y + height // 2) == PAGE_BLUE

        harness.wait_until(page_drawn, timeout=60, what="the page drawn in the window")
        return running, window

    def start_with_tray(self):
        running, window = self.start(TRAY_ON)
        item = self.host.wait_for_item()
        entries = {props.get("label"): entry_id for entry_id, props in self.host.menu_items(item)}
        return running, window, item, entries

    def settle(self, seconds=1.5):
        """Lets a request that should change nothing have its chance to."""
        self.host.iterate(seconds)

    def test_menu_holds_show_hide_quit_and_the_compiled_in_icon(self):
        _, window, item, _ = self.start_with_tray()
        entries = self.host.menu_items(item)
        self.assertEqual([props.get("label") for _, props in entries], ["Show", "Hide", "Quit"])
        for _, props in entries:
            # Enabled and visible are the defaults of the exported menu and are then left out;
            # a toggle type would mean a check mark.
            self.assertNotIn("toggle-type", props)
            self.assertNotEqual(props.get("enabled", True), False)
            self.assertNotEqual(props.get("visible", True), False)
            self.assertNotIn("shortcut", props)

        folder = self.host.item_property(item, "IconThemePath")
        name = self.host.item_property(item, "IconName")
        self.assertEqual(folder, os.path.join(self.desktop.runtime_dir, "moxvale"))
        with open(os.path.join(folder, name + ".png"), "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", header[16:24]), (16, 16))

        # Clicks on the icon itself do nothing to the window, whatever the item answers.
        for method in ("Activate", "SecondaryActivate"):
            try:
                self.host.call(item[0], item[1], "org.kde.StatusNotifierItem", method,
                               tray_session.GLib.Variant("(ii)", (10, 10)), "()")
            except tray_session.GLib.Error:
                pass
        self.settle()
        self.assertEqual(tray_session.window_state(self.desktop, window), "normal")

    def test_the_item_registers_when_the_indicator_gets_its_bus_after_finding_the_host(self):
        # The indicator library looks for the tray host and fetches the session bus separately; on a
        # loaded machine the host can be found first. The item must register all the same.
        running, window = self.start(TRAY_ON, preload=LATE_BUS)
        item = self.host.wait_for_item(timeout=harness.DEFAULT_TIMEOUT)
        labels = [props.get("label") for _, props in self.host.menu_items(item)]
        self.assertEqual(labels, ["Show", "Hide", "Quit"])
        self.host.click(item, dict((props.get("label"), entry_id) for entry_id, props in
                                   self.host.menu_items(item))["Hide"])
        tray_session.wait_for_state(self.desktop, window, "iconic")

    def test_hide_minimizes_and_show_does_not_restore(self):
        _, window, item, entries = self.start_with_tray()
        self.host.click(item, entries["Hide"])
        tray_session.wait_for_state(self.desktop, window, "iconic")
        self.assertIn("_NET_WM_STATE_HIDDEN", self.desktop.states(window))

        self.host.click(item, entries["Show"])
        self.settle()
        self.assertEqual(tray_session.window_state(self.desktop, window), "iconic")

    def test_show_brings_back_a_window_hidden_by_the_shortcut(self):
        _, window, item, entries = self.start_with_tray()
        tray_session.press(self.desktop, "ctrl", "alt", "k")
        tray_session.wait_for_state(self.desktop, window, "withdrawn")
        self.host.click(item, entries["Show"])
        tray_session.wait_for_state(self.desktop, window, "normal")

    def test_quit_saves_the_placement_and_exits_with_zero(self):
        running, window, item, entries = self.start_with_tray()
        self.desktop.move_resize(window, 150, 120, 700, 500)
        harness.wait_until(lambda: self.desktop.geometry(window)[2:] == (700, 500), what="the new size")
        geometry = self.desktop.geometry(window)
        try:
            self.host.click(item, entries["Quit"])
        except tray_session.GLib.Error:
            # The process may end before its answer leaves.
            pass
        self.assertEqual(running.wait(), 0)

        saved = harness.read_placement_file(os.path.join(self.desktop.data_home, PLACEMENT))
        self.assertEqual(list(saved), ["vexa"])
        entry = saved["vexa"]
        self.assertEqual((entry["width"], entry["height"]), (700.0, 500.0))
        self.assertEqual((entry["maximized"], entry["visible"], entry["fullscreen"]), (0, 1, 0))

        # The next start gives the window that placement again. It runs without a tray host on its
        # bus, where the indicator falls back to an X11 tray icon and the program runs as before.
        again, window = self.start(TRAY_ON, on_bus=False)
        harness.wait_until(lambda: self.desktop.geometry(window) == geometry,
                           what="the saved placement (%s)" % (geometry,))
        self.desktop.close(window)
        self.assertEqual(again.wait(), 0)

    def test_without_the_tray_switch_nothing_registers(self):
        running, window = self.start(TRAY_OFF)
        self.settle(3)
        self.assertEqual(self.host.items, [])
        self.assertEqual(tray_session.icon_files(self.desktop), [])
        self.desktop.close(window)
        self.assertEqual(running.wait(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
