#!/usr/bin/python3
"""The global activation shortcut of the real program, pressed with xdotool: a press hides the
visible main window (minimized, covered or in front), the next shows it with the keyboard focus;
a shortcut that cannot be read or grabbed stops the program.

Arguments: the program with the shortcut CmdOrCtrl+Shift+M, the program with "Ctrl+Plus"."""
import subprocess
import sys
import time
import unittest

import harness
import sites
import tray_session

TOGGLE, UNREADABLE = sys.argv.pop(1), sys.argv.pop(1)
PORT = 47842
SHORTCUT = ("ctrl", "shift", "m")


class Shortcut(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.site = sites.OpenSite(PORT, {"/": harness.page("")}).start()
        self.addCleanup(self.site.stop)

    def start(self, program):
        running = tray_session.start_program(self.desktop, program)
        self.addCleanup(running.stop)
        return running

    def start_toggle(self):
        running = self.start(TOGGLE)
        window = tray_session.wait_for_window(self.desktop, running)
        tray_session.wait_for_state(self.desktop, window, "normal")
        return running, window

    def other_window(self):
        """Another client's window, which takes the focus when it appears."""
        other = subprocess.Popen(["xmessage", "-geometry", "1200x900+0+0", "other"], env=self.desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(harness.end_process_group, other)
        found = harness.wait_until(lambda: [w for w, title in self.desktop.windows() if title == "xmessage"],
                                   what="the other window")[0]
        harness.wait_until(lambda: tray_session.active_window(self.desktop) == int(found, 16),
                           what="the other window's focus")
        return found

    def press(self):
        tray_session.press(self.desktop, *SHORTCUT)

    def test_presses_hide_and_show_with_the_focus(self):
        _, window = self.start_toggle()
        self.press()
        tray_session.wait_for_state(self.desktop, window, "withdrawn")

        other = self.other_window()
        self.press()
        tray_session.wait_for_state(self.desktop, window, "normal")
        harness.wait_until(lambda: tray_session.active_window(self.desktop) == int(window, 16),
                           what="the main window's focus")

        # Behind another window it still counts as visible: a press hides it, never raises it.
        self.desktop.tool("xdotool", "windowactivate", "--sync", str(int(other, 16)))
        self.press()
        tray_session.wait_for_state(self.desktop, window, "withdrawn")

    def test_holding_is_one_press_and_quick_presses_each_toggle(self):
        _, window = self.start_toggle()
        # Held well past the keyboard's auto-repeat delay: the window is hidden once and stays so,
        # whatever the key's repeats.
        self.desktop.tool("xdotool", *[word for key in SHORTCUT for word in ("keydown", key)])
        tray_session.wait_for_state(self.desktop, window, "withdrawn")
        seen = set()
        end = time.monotonic() + 2
        while time.monotonic() < end:
            seen.add(tray_session.window_state(self.desktop, window))
            time.sleep(0.05)
        self.desktop.tool("xdotool", *[word for key in reversed(SHORTCUT) for word in ("keyup", key)])
        self.assertEqual(seen, {"withdrawn"})

        # Three presses with no pause from hidden: shown, hidden, shown.
        for _ in range(3):
            self.press()
        tray_session.wait_for_state(self.desktop, window, "normal")

    def test_a_minimized_window_is_hidden_and_comes_back_minimized(self):
        _, window = self.start_toggle()
        self.desktop.tool("xdotool", "windowminimize", "--sync", str(int(window, 16)))
        tray_session.wait_for_state(self.desktop, window, "iconic")
        self.press()
        tray_session.wait_for_state(self.desktop, window, "withdrawn")
        self.press()
        tray_session.wait_for_state(self.desktop, window, "iconic")

    def test_a_shortcut_held_by_another_program_stops_with_101(self):
        first, _ = self.start_toggle()
        second = self.start(TOGGLE)
        self.assertEqual(second.wait(), 101)
        self.assertIn('\nError registering global evoke shortcuts!: the shortcut "CmdOrCtrl+Shift+M" could not be '
                      'grabbed: its key is not on the keyboard, or another program holds it\n', second.stderr_text)
        self.assertIsNone(first.process.poll())

    def test_an_unreadable_shortcut_stops_with_101(self):
        running = self.start(UNREADABLE)
        self.assertEqual(running.wait(), 101)
        self.assertTrue(running.stderr_text.endswith(
            '\nError registering global evoke shortcuts!: unknown key "Plus" in accelerator "Ctrl+Plus"\n'),
            running.stderr_text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
