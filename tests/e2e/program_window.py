#!/usr/bin/python3
"""The program's main window end to end, on a build whose compiled-in start address is a test site
on 127.0.0.1:47812 (configs/site_app.json, configs/site_shell.json).

    program_window.py PATH_TO_PROGRAM [unittest arguments]"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sites  # noqa: E402

PROGRAM = sys.argv.pop(1)
PORT = 47812
CONFIGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "configs")

with open(os.path.join(CONFIGS, "site_app.json")) as f:
    APP_CONFIG = json.load(f)
WINDOW_CONFIG = APP_CONFIG["windows"][0]
USER_AGENT = APP_CONFIG["user_agent"]["linux"]
SIZE = (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"])

# What the page sees: the configuration and the page-side API before its own first script, and the
# toast function from DOMContentLoaded on (the toast script's listener was added before the page's).
SITE_PAGE = harness.page("""
report('early', {config: window.vexaConfig, host: typeof window.moxvaleHost});
document.addEventListener('DOMContentLoaded', function () { report('loaded', typeof window.vexaToast); });
report('size', [innerWidth, innerHeight]);
addEventListener('resize', function () { report('size', [innerWidth, innerHeight]); });
""", title="A title the window does not take")


class ProgramWindow(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.site = sites.OpenSite(PORT, {"/": SITE_PAGE}).start()
        self.addCleanup(self.site.stop)
        self.state_file = os.path.join(self.desktop.data_home, "com.vexa.411dda", ".window-state.bin")

    def start(self):
        program = harness.Program(self.desktop, [PROGRAM])
        self.addCleanup(program.stop)
        return program

    def wait_for_size(self, size):
        return self.site.latest_report("size", matching=lambda v: v == harness.json_dumps(list(size)))

    def test_main_window_shows_the_site_with_the_configured_settings(self):
        program = self.start()
        early = json.loads(self.site.latest_report("early"))
        self.assertEqual(early, {"config": WINDOW_CONFIG, "host": "object"})
        self.assertEqual(self.site.latest_report("loaded"), "function")
        # The keys come in their declared order, not the order of the configuration text.
        self.assertEqual(list(early["config"]), ["url", "hide_title_bar", "fullscreen", "width", "height",
                                                 "resizable", "url_type", "always_on_top",
                                                 "disabled_web_shortcuts", "activation_shortcut"])
        self.wait_for_size(SIZE)
        self.assertEqual({r["headers"].get("User-Agent") for r in self.site.requests}, {USER_AGENT})
        window = self.desktop.wait_for_window()
        # The window's title stays empty whatever the page's title is.
        self.assertEqual(self.desktop.windows(), [(window, "")])
        self.desktop.close(window)
        self.assertEqual(program.wait(), 0, program.stderr_text)
        saved = harness.read_placement_file(self.state_file)
        self.assertEqual(list(saved), ["vexa"])
        self.assertEqual((saved["vexa"]["width"], saved["vexa"]["height"]), tuple(float(v) for v in SIZE))
        self.assertTrue(os.path.isdir(os.path.join(self.desktop.data_home, "Moxvale")))

    def test_next_start_restores_the_moved_and_resized_window(self):
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size(SIZE)
        self.desktop.move_resize(window, 120, 100, 720, 520)
        before = harness.wait_until(lambda: self.desktop.geometry(window)[2:] == (720, 520)
                                    and self.desktop.geometry(window), what="the new geometry")
        self.wait_for_size((720, 520))
        self.desktop.close(window)
        self.assertEqual(program.wait(), 0, program.stderr_text)

        self.site.clear()
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size((720, 520))
        harness.wait_until(lambda: self.desktop.geometry(window) == before, what="the restored geometry")
        self.desktop.close(window)
        self.assertEqual(program.wait(), 0, program.stderr_text)

    def test_page_window_close_ends_the_program_with_code_0(self):
        self.site.pages["/"] = harness.page("report('ready', 1); setTimeout(function () { window.close(); }, 300);")
        program = self.start()
        self.site.latest_report("ready")
        self.assertEqual(program.wait(), 0, program.stderr_text)
        self.assertEqual(list(harness.read_placement_file(self.state_file)), ["vexa"])

    def test_window_saved_hidden_is_still_shown_at_its_saved_size(self):
        harness.write_placement_file(self.state_file, {"vexa": {
            "width": 700.0, "height": 450.0, "x": 60, "y": 60, "previous_x": 60, "previous_y": 60,
            "maximized": 0, "visible": 0, "decorated": 1, "fullscreen": 0}})
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size((700, 450))
        self.desktop.close(window)
        self.assertEqual(program.wait(), 0, program.stderr_text)
        self.assertEqual(harness.read_placement_file(self.state_file)["vexa"]["visible"], 1)

    def test_damaged_placement_file_gives_the_configured_size(self):
        os.makedirs(os.path.dirname(self.state_file))
        with open(self.state_file, "wb") as f:
            f.write(b"\x01\0\0\0\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\x7fvexa")
        program = self.start()
        self.wait_for_size(SIZE)
        self.desktop.close(self.desktop.wait_for_window())
        self.assertEqual(program.wait(), 0, program.stderr_text)
        # Nothing but the session bus's own chatter on the error output.
        self.assertEqual([line for line in program.stderr_text.splitlines() if not line.startswith("dbus-daemon[")],
                         [])


if __name__ == "__main__":
    unittest.main()
