#!/usr/bin/python3
"""The web view's own downloads (attachments loaded in frames of another origin) against a download
folder that an attacker prepared or keeps changing, in the real program: a link at the web view's
working-file name, links and dangling links at the file's own name, a local process that swaps
links over the names while downloads end, the user's own files at the working-file names,
downloads that fail in the middle of the body or in the copy into a full download folder, and names
longer than the folder takes. Nothing outside the download folder is written to,
no entry of it is replaced or followed, every finished file lands under a free name, a failed one
leaves nothing behind in the download folder or the program's private folder, and the program keeps
running.

    hostile_web_downloads.py PATH_TO_PROGRAM [unittest arguments]"""

import json
import os
import stat
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import hostile_support  # noqa: E402
import sites  # noqa: E402
from hostile_support import OTHER_ORIGIN, mount_tmpfs, unmount  # noqa: E402

PROGRAM = sys.argv.pop(1)


def entry_state(path):
    """What must not change about an entry: its kind, inode, size, modification time and content
    (or link target)."""
    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode):
        content = "<link to %s>" % os.readlink(path)
    else:
        with open(path, "rb") as f:
            content = f.read()
    return (stat.S_IFMT(info.st_mode), info.st_ino, info.st_size, info.st_mtime_ns, content)


class LinkSwapper(threading.Thread):
    """A local process that shares the download folder: until stopped (60 seconds at most) it keeps
    putting links to `victim` at `names` and taking them away again, and renames fresh links over
    `replaced_names`, so that any name the program chose may be a link by the time it is used."""

    def __init__(self, folder, victim, names, replaced_names):
        super().__init__(daemon=True)
        self.folder = folder
        self.victim = victim
        self.names = names
        self.replaced_names = replaced_names
        self.stopping = threading.Event()
        self.rounds = 0
        self.victim_sizes = set()

    def run(self):
        deadline = time.monotonic() + 60
        spare = os.path.join(self.folder, ".swap-link")
        while not self.stopping.is_set() and time.monotonic() < deadline:
            for name in self.names:
                path = os.path.join(self.folder, name)
                try:
                    os.symlink(self.victim, path)
                except FileExistsError:
                    continue
                time.sleep(0.0005)
                # The program never replaces an entry, so the link is still the one made here.
                if os.path.islink(path):
                    os.unlink(path)
            for name in self.replaced_names:
                try:
                    os.symlink(self.victim, spare)
                    os.rename(spare, os.path.join(self.folder, name))
                except OSError:
                    pass
            self.victim_sizes.add(os.lstat(self.victim).st_size)
            self.rounds += 1

    def stop(self):
        self.stopping.set()
        self.join(timeout=10)


class WebViewDownloads(hostile_support.ProgramTest):
    PROGRAM = PROGRAM

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.victim = os.path.join(cls.desktop.home, "victim")
        cls.private = os.path.join(cls.desktop.data_home, "Moxvale", ".downloads-in-progress")

    def setUp(self):
        with open(self.victim, "wb") as f:
            f.write(b"precious")
        super().setUp()
        self.victim_before = entry_state(self.victim)

    def tearDown(self):
        super().tearDown()
        self.assertEqual(entry_state(self.victim), self.victim_before, "the file outside the folder changed")

    def attach_frames(self, attachments, origin=OTHER_ORIGIN, path="/attachment"):
        """Loads each attachment ({name, body?}) in its own frame of `origin` inside the trusted page."""
        self.run_job("""
            for (const query of %s) {
                const frame = document.createElement("iframe");
                frame.src = %s + %s + "?" + new URLSearchParams(query);
                document.body.appendChild(frame);
            }
        """ % (json.dumps(attachments), json.dumps(origin), json.dumps(path)))

    def private_entries(self):
        """What the private folder holds below the program's own folder (named after its process)."""
        if not os.path.isdir(self.private):
            return []
        found = []
        for root, folders, files in os.walk(self.private):
            found += [os.path.relpath(os.path.join(root, name), self.private) for name in folders + files]
        return [entry for entry in found if not entry.isdigit()]

    def wait_for_files(self, expected, timeout=30):
        """Waits until the download folder holds `expected` (name to content or link text) and the
        private folder is empty again, and returns the download folder."""
        found = {}

        def settled():
            nonlocal found
            found = sites.folder_files(self.downloads)
            return found == expected and not self.private_entries()

        try:
            harness.wait_until(settled, timeout=timeout, what="the downloads")
        except harness.WaitTimeout:
            self.assertEqual((found, self.private_entries()), (expected, []))
        return found

    def test_links_at_the_working_file_name_and_the_file_name_are_never_followed(self):
        os.symlink(self.victim, os.path.join(self.downloads, "invoice.pdf.wkdownload"))
        os.symlink(self.victim, os.path.join(self.downloads, "report.pdf"))
        os.symlink(os.path.join(self.desktop.home, "absent"), os.path.join(self.downloads, "dangling.pdf"))
        links = sites.folder_files(self.downloads)

        self.attach_frames([{"name": "invoice.pdf"}, {"name": "report.pdf"}, {"name": "dangling.pdf"},
                            {"name": "../../escape.pdf"}])
        # A dangling link counts as free for the choice of a name, but the hand-over refuses it.
        self.wait_for_files(dict(links, **{
            "invoice.pdf": b"attached invoice.pdf", "report-1.pdf": b"attached report.pdf",
            "dangling-1.pdf": b"attached dangling.pdf", "escape.pdf": b"attached ../../escape.pdf"}))
        self.assertFalse(os.path.lexists(os.path.join(self.desktop.home, "absent")), "written through a link")
        self.assert_home_untouched()
        self.assert_still_saving()

    def test_links_swapped_over_the_names_while_downloads_end(self):
        count = 12
        names = ["race.txt"] + ["race-%d.txt" % n for n in range(1, count + 4)]
        swapper = LinkSwapper(self.downloads, self.victim, names, ["race.txt.wkdownload", "race.txt.wkdownload~"])
        swapper.start()
        try:
            harness.wait_until(lambda: swapper.rounds > 10, what="the link swapper")
            for round_start in range(0, count, 4):
                self.attach_frames([{"name": "race.txt", "body": "race body %d" % n}
                                    for n in range(round_start, round_start + 4)])
                time.sleep(0.5)
            bodies = {}

            def all_saved():
                bodies.clear()
                for name, content in sites.folder_files(self.downloads, regular_only=True).items():
                    bodies.setdefault(content, []).append(name)
                return len(bodies) == count and not self.private_entries()

            harness.wait_until(all_saved, timeout=60, what="all downloads")
        finally:
            swapper.stop()
        self.assertEqual(swapper.victim_sizes, {len(b"precious")}, "the file outside the folder was truncated")
        self.assertEqual(sorted(bodies), sorted(("race body %d" % n).encode() for n in range(count)))
        for content, saved in bodies.items():
            self.assertEqual(len(saved), 1, "saved twice: %r" % saved)
            self.assertRegex(saved[0], r"^race(-\d+)?\.txt$")
        for name, content in sites.folder_files(self.downloads).items():
            if not isinstance(content, bytes):
                self.assertEqual(content, "<link to %s>" % self.victim, name)
        self.assert_home_untouched()
        self.assert_still_saving()

    def test_the_users_files_at_the_working_file_names_stay(self):
        for name, content in (("notes.txt.wkdownload", b"my draft"), ("notes.txt.wkdownload~", b"my backup"),
                              ("notes.txt", b"my notes")):
            with open(os.path.join(self.downloads, name), "wb") as f:
                f.write(content)
        before = {name: entry_state(os.path.join(self.downloads, name)) for name in os.listdir(self.downloads)}

        self.attach_frames([{"name": "notes.txt"}, {"name": "notes.txt.wkdownload"}])
        self.wait_for_files({"notes.txt.wkdownload": b"my draft", "notes.txt.wkdownload~": b"my backup",
                             "notes.txt": b"my notes", "notes-1.txt": b"attached notes.txt",
                             "notes.txt-1.wkdownload": b"attached notes.txt.wkdownload"})
        self.assertEqual({name: entry_state(os.path.join(self.downloads, name)) for name in before}, before)
        self.assert_home_untouched()

    def test_a_download_cut_in_the_middle_leaves_nothing(self):
        # Each body breaks off: after some bytes, before any, in a big body; a good
        # attachment after them shows that the failures are over and nothing else was saved.
        self.attach_frames([{"name": "cut.bin", "length": "1000000", "send": "65536"},
                            {"name": "empty-cut.bin", "length": "4096", "send": "0"},
                            {"name": "big-cut.bin", "length": "100000000", "send": "4000000"}], path="/cut")
        harness.wait_until(lambda: len(self.other.requests_for("/cut")) >= 3,
                           what="the cut downloads")
        time.sleep(1)
        self.attach_frames([{"name": "after.txt"}])
        self.wait_for_files({"after.txt": b"attached after.txt"})
        # Nothing comes later either.
        time.sleep(2)
        self.assertEqual((sites.folder_files(self.downloads), self.private_entries()),
                         ({"after.txt": b"attached after.txt"}, []))
        self.assert_home_untouched()
        self.assert_still_saving()

    def test_a_download_folder_on_another_file_system(self):
        reason = mount_tmpfs(self.downloads, "size=8m,mode=0755")
        if reason:
            self.skipTest(reason)
        self.addCleanup(unmount, self.downloads)
        os.symlink(self.victim, os.path.join(self.downloads, "copy.txt"))
        os.symlink(self.victim, os.path.join(self.downloads, "copy.txt.wkdownload"))
        # The copy is made into a file that gets its name only when complete: a body that does not
        # fit leaves nothing, and the private file goes either way.
        self.attach_frames([{"name": "copy.txt"}])
        self.attach_frames([{"name": "cut.bin", "length": "100000", "send": "5000"}], path="/cut")
        self.attach_frames([{"name": "too-big.bin", "size": str(12 << 20)}], path="/bytes")
        harness.wait_until(
            lambda: "The web view's download too-big.bin is not saved: No space left on device (os error 28)"
            in self.program.stderr_text, timeout=60, what="the failed copy")
        self.wait_for_files({"copy-1.txt": b"attached copy.txt", "copy.txt": "<link to %s>" % self.victim,
                             "copy.txt.wkdownload": "<link to %s>" % self.victim})
        # The whole room is free again: nothing of the failed copy holds any of it.
        free = os.statvfs(self.downloads)
        self.assertGreater(free.f_bfree * free.f_frsize, 7 << 20)
        self.assert_home_untouched()

    def test_names_longer_than_the_folder_takes_are_cut_to_fit(self):
        # The web view's working file adds ".wkdownload" to the name: a 255-byte name must still be
        # saved whole, a taken one under a free name that fits, a 300-byte one cut to fit.
        fits = "f" * 251 + ".pdf"
        with open(os.path.join(self.downloads, fits), "wb") as f:
            f.write(b"mine")
        self.attach_frames([{"name": fits}, {"name": "l" * 296 + ".pdf"}, {"name": "e" * 255}],
                           origin=hostile_support.ORIGIN)
        self.wait_for_files({fits: b"mine", "f" * 249 + "-1.pdf": b"attached " + fits.encode(),
                             "l" * 251 + ".pdf": b"attached " + b"l" * 296 + b".pdf",
                             "e" * 255: b"attached " + b"e" * 255})
        self.assert_home_untouched()


if __name__ == "__main__":
    unittest.main()
