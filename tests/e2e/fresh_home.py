#!/usr/bin/python3
"""The first start of a new user: the real program started from an empty home folder with no XDG
variable set (as `env -i` leaves it), on a build whose compiled-in start address is a test site on
127.0.0.1:47812 (configs/site_app.json). The window comes up, a clean close leaves the data
directory and the placement file behind, and the next start restores the placement.

    fresh_home.py PATH_TO_PROGRAM [unittest arguments]"""

import os
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sites  # noqa: E402

PROGRAM = sys.argv.pop(1)
PORT = 47812
SIZE = (900, 600)

SITE_PAGE = harness.page("""
report('size', [innerWidth, innerHeight]);
addEventListener('resize', function () { report('size', [innerWidth, innerHeight]); });
""")


def fresh_account_environment(home):
    """What a new user's program sees: a home folder and a display, no XDG variable, no LANG."""
    changes = {name: None for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                       "LANG")}
    changes["HOME"] = home
    return changes


def folder_mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class FreshHome(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.site = sites.OpenSite(PORT, {"/": SITE_PAGE}).start()
        self.addCleanup(self.site.stop)
        holder = tempfile.TemporaryDirectory(prefix="moxvale-fresh-home-")
        self.addCleanup(holder.cleanup)
        self.home = holder.name
        os.chmod(self.home, 0o755)
        self.share = os.path.join(self.home, ".local", "share")

    def start(self):
        program = harness.Program(self.desktop, [PROGRAM], fresh_account_environment(self.home))
        self.addCleanup(program.stop)
        return program

    def wait_for_size(self, size):
        return self.site.latest_report("size", matching=lambda v: v == harness.json_dumps(list(size)))

    def test_first_start_makes_its_folders_and_the_second_restores_the_placement(self):
        self.assertEqual(os.listdir(self.home), [])
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size(SIZE)
        self.assertTrue(os.path.isdir(os.path.join(self.share, "Moxvale")))
        self.desktop.move_resize(window, 140, 90, 700, 480)
        moved = harness.wait_until(lambda: self.desktop.geometry(window)[2:] == (700, 480)
                                   and self.desktop.geometry(window), what="the new geometry")
        self.wait_for_size((700, 480))
        self.desktop.close(window)
        self.assertEqual(program.wait(), 0, program.stderr_text)

        # The folders the program made on the way are the user's alone.
        for folder in (".local", ".local/share", ".local/share/Moxvale", ".local/share/com.vexa.411dda"):
            path = os.path.join(self.home, folder)
            self.assertTrue(os.path.isdir(path), folder)
            self.assertEqual(folder_mode(path), 0o700, folder)
        saved = harness.read_placement_file(os.path.join(self.share, "com.vexa.411dda", ".window-state.bin"))
        self.assertEqual(list(saved), ["vexa"])
        self.assertEqual((saved["vexa"]["width"], saved["vexa"]["height"]), (700.0, 480.0))

        self.site.clear()
        program = self.start()
        window = self.desktop.wait_for_window()
        self.wait_for_size((700, 480))
        harness.wait_until(lambda: self.desktop.geometry(window) == moved, what="the restored geometry")
        self.desktop.close(window)
        self.assertEqual(program.wait(), 0, program.stderr_text)


if __name__ == "__main__":
    unittest.main()
