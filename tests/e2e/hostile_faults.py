#!/usr/bin/python3
"""Faults around the downloads and the window state, in the real program: the download folder
missing, not a folder, read-only or full while a file is written; a server that fails, answers
with an error status or closes the connection in the middle of the body; the window state file cut
short at any byte or replaced by a named pipe. Each download ends with the Failure notice and its
rejection text, the state file gives a start with the configured size and is written whole again,
and the program keeps running.

Mounting the read-only and the full folder needs root; without it those tests are skipped.

    hostile_faults.py PATH_TO_PROGRAM [unittest arguments]"""

import json
import os
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import hostile_support  # noqa: E402
import sites  # noqa: E402
from hostile_support import mount_tmpfs, pattern, unmount  # noqa: E402

PROGRAM = sys.argv.pop(1)
# Nothing listens there.
CLOSED_PORT = 47889
START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"
FAILURE = "Download failed, please check your network connection~"


def both_commands(filename, size=None, url_path=None):
    """JavaScript that calls each command once under `filename` and gives [byte call, address call]:
    the byte call sends `size` bytes of the pattern (a few when not given), the address call fetches
    `url_path` of the site (a small file when not given)."""
    return """
        const size = %s;
        const binary = [];
        for (let i = 0; i < size; ++i)
            binary.push(((i %% 251) * 31 + 7) & 255);
        return [await call("download_file_by_binary", { params: { filename: %s, binary } }),
            await call("download_file", { params: { url: location.origin + %s, filename: %s } })];
    """ % (size or 16, json.dumps(filename), json.dumps(url_path or "/file?id=1"), json.dumps(filename))


class DownloadFaults(hostile_support.ProgramTest):
    PROGRAM = PROGRAM

    def failed(self, text):
        return {"outcome": {"rejected": text}, "toasts": [START, FAILURE]}

    def mount(self, options):
        reason = mount_tmpfs(self.downloads, options)
        if reason:
            self.skipTest(reason)
        self.addCleanup(unmount, self.downloads)

    def test_a_missing_download_folder_or_a_file_in_its_place(self):
        def remove():
            os.rmdir(self.downloads)

        def replace_with_file():
            os.rmdir(self.downloads)
            with open(self.downloads, "wb") as f:
                f.write(b"not a folder")

        for name, damage, text in (("missing", remove, "No such file or directory (os error 2)"),
                                   ("a file", replace_with_file, "Not a directory (os error 20)")):
            with self.subTest(name):
                damage()
                try:
                    self.assertEqual(self.run_job(both_commands("report.pdf")), [self.failed(text)] * 2)
                    # Nothing made the folder or changed what stands in its place.
                    if name == "missing":
                        self.assertFalse(os.path.lexists(self.downloads))
                    else:
                        with open(self.downloads, "rb") as f:
                            self.assertEqual(f.read(), b"not a folder")
                finally:
                    if os.path.isfile(self.downloads):
                        os.unlink(self.downloads)
                    os.makedirs(self.downloads, exist_ok=True)
                self.assert_still_saving()
        self.assert_home_untouched()

    def test_a_read_only_download_folder(self):
        self.mount("ro,size=1m")
        self.assertEqual(self.run_job(both_commands("report.pdf")),
                         [self.failed("Read-only file system (os error 30)")] * 2)
        unmount(self.downloads)
        self.assert_still_saving()
        self.assert_home_untouched()

    def test_a_full_disk_keeps_what_was_written(self):
        self.mount("size=1m")
        size = 2 * 1024 * 1024
        self.assertEqual(self.run_job(both_commands("full.bin", size, "/bytes?size=%d" % size), timeout=120),
                         [self.failed("No space left on device (os error 28)")] * 2)
        # The byte call filled the disk; the address call found its name taken, then no room at all.
        saved = sites.folder_files(self.downloads)
        self.assertEqual(sorted(saved), ["full-1.bin", "full.bin"])
        for name, content in saved.items():
            self.assertLess(len(content), size, name)
            self.assertTrue(content == pattern(len(content)), "%s does not hold the start of the bytes" % name)
        self.assertGreater(len(saved["full.bin"]), 0)
        # Room again: the next download on the same disk goes through.
        for name in saved:
            os.unlink(os.path.join(self.downloads, name))
        self.assert_still_saving()
        self.assert_home_untouched()

    def test_servers_that_fail_save_nothing(self):
        cases = [
            ("/status?code=404", "Network Error: HTTP status 404 Not Found"),
            ("/status?code=500", "Network Error: HTTP status 500 Internal Server Error"),
            ("/cut?length=100000&send=5000", "Network Error: Connection terminated unexpectedly"),
            ("/reset", "Network Error: Connection terminated unexpectedly"),
            ("/loop", "Network Error: Too many redirects"),
        ]
        urls = ["location.origin + %s" % json.dumps(path) for path, _ in cases]
        urls.append(json.dumps("http://127.0.0.1:%d/f.bin" % CLOSED_PORT))
        source = "const out = [];\n"
        for url in urls:
            source += "out.push(await call('download_file', { params: { url: %s, filename: 'f.bin' } }));\n" % url
        source += "return out;\n"
        outcomes = self.run_job(source, timeout=120)
        for (path, text), outcome in zip(cases, outcomes):
            self.assertEqual(outcome, self.failed(text), path)
        refused = outcomes[-1]
        self.assertEqual(refused["toasts"], [START, FAILURE])
        self.assertRegex(refused["outcome"]["rejected"],
                         r"^Network Error: Could not connect to 127\.0\.0\.1: Connection refused$")
        self.assertEqual(os.listdir(self.downloads), [])
        self.assert_still_saving()


class DataDirectoryTakenByAFile(hostile_support.ProgramTest):
    """A file stands where the data directory goes: the start goes on, and the downloads go through
    a private folder in the cache home, on the download folder's file system."""

    PROGRAM = PROGRAM

    @classmethod
    def start_program(cls):
        cls.data_file = os.path.join(cls.desktop.data_home, "Moxvale")
        with open(cls.data_file, "wb") as f:
            f.write(b"not a folder")
        return super().start_program()

    def test_downloads_go_through_a_private_folder_elsewhere(self):
        outcomes = self.run_job(both_commands("report.pdf"))
        self.assertEqual(outcomes, [{"outcome": {"resolved": None}, "toasts": [START, SUCCESS]}] * 2)
        self.run_job("""
            const frame = document.createElement("iframe");
            frame.src = "/attachment?name=web.txt";
            document.body.appendChild(frame);
        """)
        harness.wait_until(lambda: "web.txt" in os.listdir(self.downloads), what="the web view's download")
        self.assertEqual(sites.folder_files(self.downloads), {
            "report.pdf": pattern(16), "report-1.pdf": b"served-1", "web.txt": b"attached web.txt"})
        private = os.path.join(self.desktop.home, ".cache", "Moxvale", ".downloads-in-progress")
        for folder in (os.path.dirname(private), private):
            self.assertEqual(stat.S_IMODE(os.lstat(folder).st_mode), 0o700, folder)
        self.assertEqual(os.lstat(private).st_dev, os.lstat(self.downloads).st_dev)
        harness.wait_until(lambda: all(not names for _, _, names in os.walk(private)), what="an empty private folder")
        with open(self.data_file, "rb") as f:
            self.assertEqual(f.read(), b"not a folder")
        self.assert_home_untouched()


# The page reports the size of its viewport, which is the window's inner size.
SIZE_SCRIPT = """
document.addEventListener("DOMContentLoaded", () => {
    report("size", [innerWidth, innerHeight]);
    addEventListener("resize", () => report("size", [innerWidth, innerHeight]));
});
"""
CONFIGURED = [900, 600]
SAVED = {"vexa": {"width": 700.0, "height": 500.0, "x": 40, "y": 30, "previous_x": 40, "previous_y": 30,
                  "maximized": 0, "visible": 1, "decorated": 1, "fullscreen": 0}}


class DamagedStateFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop().start()
        cls.addClassCleanup(cls.desktop.stop)
        cls.site = hostile_support.Site(hostile_support.PORT, {"/": hostile_support.page(SIZE_SCRIPT)}).start()
        cls.addClassCleanup(cls.site.stop)
        cls.state_file = os.path.join(cls.desktop.data_home, "com.vexa.411dda", ".window-state.bin")
        harness.write_placement_file(cls.state_file, SAVED)
        with open(cls.state_file, "rb") as f:
            cls.whole = f.read()

    def run_program(self, expected_size):
        """Starts the program, waits until its page has the expected size and keeps it, closes the
        window, and gives the state file that the program left."""
        seen = len(self.site.report_values("size"))
        program = harness.Program(self.desktop, [PROGRAM])
        self.addCleanup(program.stop)
        sized = lambda: self.site.report_values("size")[seen:]  # noqa: E731
        harness.wait_until(lambda: expected_size in sized(), timeout=60, what="the page at %r" % expected_size)
        time.sleep(0.5)
        self.assertEqual(sized()[-1], expected_size)
        self.desktop.close(self.desktop.wait_for_window())
        self.assertEqual(program.wait(), 0, program.stderr_text)
        # Nothing but the session bus's own chatter on the error output.
        self.assertEqual([line for line in program.stderr_text.splitlines() if not line.startswith("dbus-daemon[")], [])
        return harness.read_placement_file(self.state_file)

    def test_a_whole_file_restores_the_saved_size(self):
        self.write(self.whole)
        self.assertEqual(self.run_program([700, 500])["vexa"]["width"], 700.0)

    def test_a_file_cut_short_gives_the_configured_size_and_is_written_whole(self):
        # The ends of the fields of the one entry: count, label length, label, width, height, the
        # positions, and one byte short of the end.
        for length in (0, 1, 8, 15, 16, 20, 28, 36, 52, len(self.whole) - 1):
            with self.subTest(length=length):
                self.write(self.whole[:length])
                saved = self.run_program(CONFIGURED)
                self.assertEqual(list(saved), ["vexa"])
                self.assertEqual((saved["vexa"]["width"], saved["vexa"]["height"]), (900.0, 600.0))

    def test_a_named_pipe_in_place_of_the_file_gives_the_configured_size(self):
        os.makedirs(os.path.dirname(self.state_file), exist_ok=True)
        if os.path.lexists(self.state_file):
            os.unlink(self.state_file)
        os.mkfifo(self.state_file)
        # The program replaces the pipe with a whole file when it ends.
        saved = self.run_program(CONFIGURED)
        self.assertEqual(list(saved), ["vexa"])

    def write(self, data):
        os.makedirs(os.path.dirname(self.state_file), exist_ok=True)
        if os.path.lexists(self.state_file):
            os.unlink(self.state_file)
        with open(self.state_file, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    unittest.main()
