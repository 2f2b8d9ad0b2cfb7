#!/usr/bin/python3
"""tools/run_headless.sh, the part of tools/run.sh that runs the program without a display: it
fails with the program's own message when the program is gone by the time of the screenshot, and
otherwise saves a screenshot that shows the program's window once its page is drawn. Each run
starts from an empty home with no XDG variable, as on a new account.

    run_script.py PROGRAM_ON_THE_TEST_SITE PROGRAM_THAT_STOPS [unittest arguments]"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sites  # noqa: E402

SITE_PROGRAM, STOPPING_PROGRAM = sys.argv.pop(1), sys.argv.pop(1)
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "run_headless.sh")
PORT = 47812
BACKGROUND = (0x00, 0x80, 0xFF)
# The page is plain blue, which the script does not yet count as drawn, until the site has its report:
# then a white mark at its corner makes it two colours, and the script takes the screenshot.
MARKED_AFTER_REPORT = harness.page("""
fetch('/report?name=shown&value=1', {cache: 'no-store'}).then(function () {
    var mark = document.createElement('div');
    mark.style.cssText = 'position:fixed;left:0;top:0;width:20px;height:20px;background:#fff';
    document.documentElement.appendChild(mark);
});
""", background="#0080ff")


class RunScript(unittest.TestCase):
    def setUp(self):
        holder = tempfile.TemporaryDirectory(prefix="moxvale-run-")
        self.addCleanup(holder.cleanup)
        self.home = os.path.join(holder.name, "home")
        os.mkdir(self.home)
        self.screenshot = os.path.join(holder.name, "shot.png")
        self.site = sites.OpenSite(PORT, {"/": MARKED_AFTER_REPORT}).start()
        self.addCleanup(self.site.stop)

    def run_script(self, program, seconds, draw_seconds=120):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "RUN_SECONDS": str(seconds),
               "DRAW_SECONDS": str(draw_seconds)}
        return subprocess.run(["bash", SCRIPT, program, self.screenshot], env=env, capture_output=True, text=True,
                              timeout=seconds + draw_seconds + 60, start_new_session=True)

    def pixel(self, x, y):
        ppm = subprocess.run(["convert", self.screenshot, "-depth", "8", "ppm:-"], capture_output=True,
                             timeout=30, check=True).stdout
        header = ppm.split(b"\n", 3)
        width = int(header[1].split()[0])
        pixels = header[3]
        offset = (y * width + x) * 3
        return tuple(pixels[offset:offset + 3])

    def test_a_program_that_stops_fails_the_run_with_its_message(self):
        done = self.run_script(STOPPING_PROGRAM, 20)
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertIn("ended with exit code 101 before the screenshot was due", done.stderr)
        self.assertIn("At least one window configuration is required\n", done.stderr)
        self.assertNotIn("Saved", done.stdout)
        self.assertFalse(os.path.exists(self.screenshot))

    def test_a_program_that_ends_cleanly_before_the_screenshot_still_fails_the_run(self):
        self.site.pages["/"] = harness.page("setTimeout(function () { window.close(); }, 200);")
        done = self.run_script(SITE_PROGRAM, 30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("ended with exit code 0 before the screenshot was due", done.stderr)
        self.assertFalse(os.path.exists(self.screenshot))

    def test_a_running_program_gives_a_screenshot_of_its_window(self):
        # No run time: the screenshot waits for the page drawn alone.
        done = self.run_script(SITE_PROGRAM, 0)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Saved %s: the whole virtual screen" % self.screenshot, done.stdout)
        self.assertEqual(self.site.report_values("shown"), ["1"])
        # The window sits at the screen's corner without a frame; the page's colour fills it.
        self.assertEqual(self.pixel(450, 300), BACKGROUND)
        # The home was empty: the first start made its data folder.
        self.assertTrue(os.path.isdir(os.path.join(self.home, ".local", "share", "Moxvale")))


if __name__ == "__main__":
    unittest.main()
