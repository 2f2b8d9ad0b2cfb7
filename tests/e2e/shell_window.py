#!/usr/bin/python3
"""The shell's window layer end to end, on shell_probe: a window built from its command line, a test
site on 127.0.0.1:47811, and the window placement file between starts.

    shell_window.py PATH_TO_SHELL_PROBE [unittest arguments]"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sites  # noqa: E402

PROBE = sys.argv.pop(1)
PORT = 47811
BUNDLE = "test.moxvale.probe"
PAGE_BLUE = (0, 128, 255)

SIZE_PAGE = harness.page("""
report('size', [innerWidth, innerHeight]);
addEventListener('resize', function () { report('size', [innerWidth, innerHeight]); });
""")


class ShellWindow(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.site = sites.OpenSite(PORT, {"/": SIZE_PAGE}).start()
        self.addCleanup(self.site.stop)
        self.data_dir = os.path.join(self.desktop.data_home, "Probe")
        self.state_file = os.path.join(self.desktop.data_home, BUNDLE, ".window-state.bin")

    def start(self, *options, url=None, size=(640, 480), data_dir=None):
        command = [PROBE, "--url", url or self.site.origin + "/", "--width", str(size[0]), "--height", str(size[1]),
                   "--data-dir", data_dir or self.data_dir, "--bundle-id", BUNDLE] + list(options)
        program = harness.Program(self.desktop, command)
        self.addCleanup(program.stop)
        return program

    def close_and_wait(self, program, window):
        self.desktop.close(window)
        self.assertEqual(program.wait(), 0, program.stderr_text)

    def wait_for_size(self, size):
        return self.site.latest_report("size", matching=lambda v: v == harness.json_dumps(list(size)))

    def wait_for_geometry(self, window, predicate):
        return harness.wait_until(lambda: predicate(self.desktop.geometry(window)) and self.desktop.geometry(window),
                                  what="the window geometry")

    def test_page_loads_in_a_window_of_the_given_size_and_user_agent(self):
        cases = [
            ("resizable", (640, 480), [], False),
            ("fixed size, always on top", (500, 400), ["--fixed", "--on-top"], True),
        ]
        for name, size, options, on_top in cases:
            with self.subTest(name):
                self.site.clear()
                # Each case starts without a saved placement, which would replace the size.
                if os.path.exists(self.state_file):
                    os.remove(self.state_file)
                agent = "MoxvaleProbe/1.0 (" + name + ")"
                program = self.start("--user-agent", agent, "--title", "Probe " + name, *options, size=size)
                self.wait_for_size(size)
                window = self.desktop.wait_for_window()
                self.assertEqual(self.desktop.windows(), [(window, "Probe " + name)])
                self.assertEqual({r["headers"].get("User-Agent") for r in self.site.requests}, {agent})
                self.assertEqual("_NET_WM_STATE_ABOVE" in self.desktop.states(window), on_top)
                x, y, width, height = self.desktop.geometry(window)
                self.assertEqual((width, height), size)
                harness.wait_until(lambda: self.desktop.pixel(x + width // 2, y + height // 2) == PAGE_BLUE,
                                   what="the page drawn in the window")
                # A second window with the same label is refused, the first one stays.
                self.assertIn('second build refused: a window labelled "vexa" already exists', program.output())
                if "--fixed" in options:
                    self.desktop.move_resize(window, 50, 50, 800, 700)
                    time.sleep(0.5)
                    self.assertEqual(self.desktop.geometry(window)[2:], size)
                self.close_and_wait(program, window)

    def test_init_scripts_run_in_order_before_the_page_in_every_top_level_document(self):
        self.site.pages["/"] = harness.page("""
window.pageScriptRan = true;
report('first', window.__order);
setTimeout(function () { location.href = '/next'; }, 300);
""")
        self.site.pages["/next"] = harness.page(
            "report('next', window.__order);", background="#ffffff").replace(
            "<body></body>", "<body><iframe src=\"/frame\"></iframe></body>")
        self.site.pages["/frame"] = harness.page("report('frame', typeof window.__order);")
        program = self.start(
            "--script", "window.__order = ['first:' + typeof window.pageScriptRan];",
            "--script", "window.__order.push('second');",
            "--script", "",
            "--script", "window.__order.push('fourth');")
        expected = '["first:undefined","second","fourth"]'
        self.assertEqual(self.site.latest_report("first"), expected)
        self.assertEqual(self.site.latest_report("next"), expected)
        # Frames inside the page get none of them.
        self.assertEqual(self.site.latest_report("frame"), "undefined")
        self.close_and_wait(program, self.desktop.wait_for_window())

    def test_relative_start_address_is_served_from_the_compiled_in_assets(self):
        report_back = ("document.addEventListener('DOMContentLoaded', function () {"
                       " new Image().src = 'http://127.0.0.1:%d/report?name=asset&value=' +"
                       " encodeURIComponent(location.href + ' ' + document.body.textContent); });" % PORT)
        cases = [
            ("start.html", "moxvale-asset://localhost/start.html Start page"),
            ("sub/../start.html?x=1", "moxvale-asset://localhost/start.html?x=1 Start page"),
            ("missing.html", "moxvale-asset://localhost/missing.html Not Found"),
        ]
        for url, expected in cases:
            with self.subTest(url):
                self.site.clear()
                program = self.start("--asset", "/start.html=<html><body>Start page</body></html>",
                                     "--script", report_back, url=url)
                self.assertEqual(self.site.latest_report("asset"), expected)
                self.close_and_wait(program, self.desktop.wait_for_window())

    def test_profile_lives_in_the_data_directory_and_survives_a_restart(self):
        # Each run reports what the previous one stored, stores its own mark and ends at once:
        # the last writes must survive both ways of ending.
        self.site.pages["/"] = harness.page("""
var mark = new URLSearchParams(location.search).get('mark');
report('found', [localStorage.getItem('kept'), document.cookie]);
localStorage.setItem('kept', mark);
document.cookie = 'kept=' + mark + '; max-age=3600';
report('stored', mark);
""")
        other = os.path.join(self.desktop.home, "other-profile")
        runs = [
            ("closed", self.data_dir, "first", '[null,""]'),
            ("quit", self.data_dir, "second", '["first","kept=first"]'),
            ("closed", self.data_dir, "third", '["second","kept=second"]'),
            ("closed", other, "fourth", '[null,""]'),
        ]
        for ending, data_dir, mark, found in runs:
            with self.subTest(mark):
                self.site.clear()
                program = self.start(url=self.site.origin + "/?mark=" + mark, data_dir=data_dir)
                self.assertEqual(self.site.latest_report("found"), found)
                self.site.latest_report("stored")
                if ending == "quit":
                    program.signal(harness.signal.SIGUSR1)
                    self.assertEqual(program.wait(), 0, program.stderr_text)
                else:
                    self.close_and_wait(program, self.desktop.wait_for_window())
        # Nothing of the web view's profile is kept anywhere else in the home folder.
        self.assertEqual(sorted(os.listdir(self.desktop.data_home)), sorted(["Probe", BUNDLE]))
        self.assertTrue(os.path.exists(os.path.join(self.data_dir, "cookies.sqlite")))
        self.assertTrue(os.path.isdir(os.path.join(self.data_dir, "localstorage")))
        self.assertFalse(os.path.exists(os.path.join(self.desktop.home, ".cache", "shell_probe")))

    def test_close_request_ends_with_code_0_and_saves_the_placement(self):
        for name, options in [("the hook closes", ["--prevent-close"]), ("default close", [])]:
            with self.subTest(name):
                program = self.start(*options)
                self.wait_for_size((640, 480))
                window = self.desktop.wait_for_window()
                self.close_and_wait(program, window)
                lines = [line for line in program.output() if line.startswith("event close") or
                         line.startswith("event destroyed") or line.startswith("close failed")]
                self.assertEqual(lines, ["event close-requested vexa", "event destroyed vexa"])
                # Another thread is refused for being another thread, without a look at the window.
                self.assertIn('show from another thread: cannot show the window "vexa" from another thread',
                              program.output())
                state = harness.read_placement_file(self.state_file)
                self.assertEqual(list(state), ["vexa"])
                self.assertEqual((state["vexa"]["width"], state["vexa"]["height"]), (640.0, 480.0))
                self.assertEqual([state["vexa"][k] for k in ("maximized", "visible", "decorated", "fullscreen")],
                                 [0, 1, 1, 0])
                # The web view's processes end with the program.
                harness.wait_until(lambda: not harness.leftover_processes({program.process.pid}), timeout=10,
                                   what="the program's processes to end")

    def test_page_window_close_ends_with_code_0_without_a_close_request(self):
        self.site.pages["/"] = harness.page("report('ready', 1); setTimeout(function () { window.close(); }, 300);")
        program = self.start("--prevent-close")
        self.site.latest_report("ready")
        self.assertEqual(program.wait(), 0, program.stderr_text)
        self.assertNotIn("event close-requested vexa", program.output())
        self.assertIn("event destroyed vexa", program.output())
        self.assertEqual(list(harness.read_placement_file(self.state_file)), ["vexa"])

    def test_moved_and_resized_window_is_restored_at_the_next_start(self):
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size((640, 480))
        self.desktop.move_resize(window, 150, 120, 700, 500)
        before = self.wait_for_geometry(window, lambda g: g[2:] == (700, 500))
        self.wait_for_size((700, 500))
        self.close_and_wait(program, window)
        saved = harness.read_placement_file(self.state_file)["vexa"]
        self.assertEqual((saved["width"], saved["height"]), (700.0, 500.0))

        self.site.clear()
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size((700, 500))
        self.assertEqual(self.wait_for_geometry(window, lambda g: g == before), before)
        self.close_and_wait(program, window)

    def test_maximized_window_comes_back_maximized_over_its_old_place(self):
        program = self.start()
        window = self.desktop.wait_for_window()
        self.desktop.move_resize(window, 100, 90, 600, 400)
        before = self.wait_for_geometry(window, lambda g: g[2:] == (600, 400))
        self.wait_for_size((600, 400))
        self.desktop.maximize(window)
        harness.wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.desktop.states(window), what="maximized")
        self.close_and_wait(program, window)
        saved = harness.read_placement_file(self.state_file)["vexa"]
        self.assertEqual(saved["maximized"], 1)
        # The size kept is the window's own, not the maximized one.
        self.assertEqual((saved["width"], saved["height"]), (600.0, 400.0))

        program = self.start()
        window = self.desktop.wait_for_window()
        harness.wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.desktop.states(window), what="maximized")
        self.desktop.tool("wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
        self.assertEqual(self.wait_for_geometry(window, lambda g: g == before), before)
        self.close_and_wait(program, window)

    def test_full_screen_is_kept_and_replaces_the_configured_mode(self):
        program = self.start("--fullscreen")
        window = self.desktop.wait_for_window()
        self.wait_for_size((self.desktop.width, self.desktop.height))
        self.assertIn("_NET_WM_STATE_FULLSCREEN", self.desktop.states(window))
        self.close_and_wait(program, window)
        self.assertEqual(harness.read_placement_file(self.state_file)["vexa"]["fullscreen"], 1)

        self.site.clear()
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size((self.desktop.width, self.desktop.height))
        self.assertIn("_NET_WM_STATE_FULLSCREEN", self.desktop.states(window))
        self.close_and_wait(program, window)

    def test_damaged_placement_file_still_starts_with_the_given_size(self):
        valid = {"vexa": {"width": 700.0, "height": 500.0, "x": 10, "y": 10, "previous_x": 10, "previous_y": 10,
                          "maximized": 0, "visible": 1, "decorated": 1, "fullscreen": 0}}
        harness.write_placement_file(self.state_file, valid)
        with open(self.state_file, "rb") as f:
            good = f.read()
        cases = [
            ("empty", b""),
            ("truncated", good[:-1]),
            ("trailing byte", good + b"\0"),
            ("text", b"this is not a window state file, just some words"),
            ("huge label length", good[:8] + b"\xff" * 8 + good[16:]),
            ("flag out of range", good[:-1] + b"\x07"),
        ]
        for name, content in cases:
            with self.subTest(name):
                with open(self.state_file, "wb") as f:
                    f.write(content)
                self.site.clear()
                program = self.start()
                self.wait_for_size((640, 480))
                self.close_and_wait(program, self.desktop.wait_for_window())
                self.assertEqual(
                    [line for line in program.stderr_text.splitlines() if not line.startswith("dbus-daemon[")], [])
                # The exit wrote a good file over the damaged one.
                self.assertEqual(list(harness.read_placement_file(self.state_file)), ["vexa"])

    def test_saved_place_off_every_monitor_is_not_restored(self):
        harness.write_placement_file(self.state_file, {"vexa": {
            "width": 600.0, "height": 400.0, "x": 5000, "y": 4000, "previous_x": 5000, "previous_y": 4000,
            "maximized": 0, "visible": 1, "decorated": 1, "fullscreen": 0}})
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size((600, 400))
        x, y, width, height = self.desktop.geometry(window)
        self.assertLess(x + width, self.desktop.width + 1)
        self.assertLess(y + height, self.desktop.height + 1)
        self.close_and_wait(program, window)

    def test_visibility_at_build_follows_the_saved_state(self):
        hidden = {"vexa": {"width": 640.0, "height": 480.0, "x": 40, "y": 40, "previous_x": 40, "previous_y": 40,
                           "maximized": 0, "visible": 0, "decorated": 1, "fullscreen": 0}}
        for name, saved, shown in [("no saved state", None, True), ("saved hidden", hidden, False)]:
            with self.subTest(name):
                if saved:
                    harness.write_placement_file(self.state_file, saved)
                elif os.path.exists(self.state_file):
                    os.remove(self.state_file)
                self.site.clear()
                program = self.start("--hidden")
                # The page loads whether or not the window is shown (unshown, its size is 0 by 0).
                self.site.latest_report("size")
                time.sleep(1)
                self.assertEqual(bool(self.desktop.windows()), shown)
                # The tray's Quit path: save every window now and end at once.
                program.signal(harness.signal.SIGUSR1)
                self.assertEqual(program.wait(), 0, program.stderr_text)
                self.assertIn("saved", program.output())
                self.assertNotIn("event destroyed vexa", program.output())
                self.assertEqual(harness.read_placement_file(self.state_file)["vexa"]["visible"], int(shown))

    def test_page_drives_full_screen_and_dragging_of_its_window(self):
        self.site.pages["/"] = harness.page("""
document.addEventListener('DOMContentLoaded', function () {
    var win = moxvaleHost.currentWindow();
    function step(name, on) {
        return new Promise(function (done) {
            addEventListener('resize', function seen() {
                if ((innerWidth === screen.width) === on) { removeEventListener('resize', seen); done(); }
            });
            win.setFullscreen(on);
        }).then(function () { return win.isFullscreen(); }).then(function (answer) { report(name, answer); });
    }
    win.isFullscreen().then(function (answer) { report('at start', answer); })
        .then(function () { return step('after on', true); })
        .then(function () { return step('after off', false); });
    document.addEventListener('mousedown', function () { win.startDragging(); report('drag', 1); });
});
""")
        program = self.start("--allow-origin", "127.0.0.1:%d" % PORT)
        window = self.desktop.wait_for_window()
        self.assertEqual(self.site.latest_report("at start"), "false")
        self.assertEqual(self.site.latest_report("after on"), "true")
        self.assertEqual(self.site.latest_report("after off"), "false")
        self.assertNotIn("_NET_WM_STATE_FULLSCREEN", self.desktop.states(window))

        x, y, _, _ = harness.wait_until(lambda: self.desktop.geometry(window)[2:] == (640, 480)
                                        and self.desktop.geometry(window), what="the window size back")
        self.desktop.tool("xdotool", "mousemove", str(x + 100), str(y + 100), "mousedown", "1")
        self.site.latest_report("drag")
        self.desktop.tool("xdotool", "mousemove", str(x + 160), str(y + 150))
        self.desktop.tool("xdotool", "mousemove", str(x + 220), str(y + 180), "mouseup", "1")
        moved = harness.wait_until(lambda: self.desktop.geometry(window)[:2] != (x, y)
                                   and self.desktop.geometry(window), what="the window to move")
        self.assertEqual(moved[:2], (x + 120, y + 80))
        self.close_and_wait(program, window)


if __name__ == "__main__":
    unittest.main()
