#!/usr/bin/python3
"""The web view's own downloads in the real program: documents of other origins (a frame inside the
site, a foreign page the window was sent to) that load attachments with no click keep nothing, while the
site's own attachments and a user's real click in the window are saved; and attachments of the site
against a download folder that an attacker prepared or keeps changing, in the real program: a link at the web view's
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
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import hostile_support  # noqa: E402
import sites  # noqa: E402
from hostile_support import ORIGIN, OTHER_ORIGIN, mount_tmpfs, unmount  # noqa: E402

PROGRAM = sys.argv.pop(1)

# A document that loads an attachment with no click, in the way ?how= names: a frame of its own, a new
# address for itself, a form, a refresh, a markup link with a download name, a frame of the site's
# address, the top window sent to the site's address. ?site= is the site's origin, ?name= the file's.
AUTO_SCRIPT = r"""
const query = new URLSearchParams(location.search);
const name = query.get("name");
const own = location.origin + "/attachment?name=" + encodeURIComponent(name);
const sites = query.get("site") + "/attachment?name=" + encodeURIComponent(name);
const frame = (address) => {
    const element = document.createElement("iframe");
    element.src = address;
    document.body.appendChild(element);
};
const ways = {
    frame: () => frame(own),
    location: () => { location.href = own; },
    form: () => {
        document.body.insertAdjacentHTML("beforeend", '<form action="/attachment"><input name="name"></form>');
        const form = document.body.lastElementChild;
        form.elements.name.value = name;
        form.submit();
    },
    refresh: () => document.head.insertAdjacentHTML("beforeend", '<meta http-equiv="refresh" content="0;url=' + own + '">'),
    anchor: () => {
        const anchor = document.createElement("a");
        anchor.href = own;
        anchor.download = name;
        document.body.appendChild(anchor);
        anchor.click();
    },
    site_frame: () => frame(sites),
    top: () => { top.location.href = sites; },
};
document.addEventListener("DOMContentLoaded", () => ways[query.get("how")]());
"""

# A foreign top document that runs each way of AUTO_SCRIPT in a frame of its own origin; when the test
# hands its site the job "attach" it loads an attachment itself (not before: a load of the top document
# stops those of its frames), and on "back" it goes on to ?next=.
FOREIGN_AUTO_SCRIPT = r"""
async function job(source) {
    for (;;) {
        try {
            if ((await (await fetch("/job")).json())?.source === source)
                return;
        } catch (error) {
            // The load of the attachment may cancel a poll under way.
        }
        await sleep(100);
    }
}
document.addEventListener("DOMContentLoaded", async () => {
    const query = new URLSearchParams(location.search);
    for (const how of JSON.parse(query.get("ways"))) {
        const frame = document.createElement("iframe");
        frame.src = "/auto.html?" + new URLSearchParams({ how, name: "foreign-" + how + ".txt", site: query.get("site") });
        document.body.appendChild(frame);
    }
    await job("attach");
    location.href = "/attachment?name=foreign-top.txt";
    await job("back");
    location.href = query.get("next");
});
"""

# A page of another origin that is one big link to an attachment of its own, for a user to click.
CLICK_SCRIPT = r"""
document.addEventListener("DOMContentLoaded", () => {
    document.body.innerHTML = '<a href="/attachment?name=frame-clicked.bin" style="position:fixed;inset:0">frame</a>';
    report("click-frame", "ready");
});
"""

# The ways of AUTO_SCRIPT, each with the site that is asked for the attachment.
AUTO_WAYS = ("frame", "location", "form", "refresh", "anchor", "site_frame", "top")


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
    OTHER_PAGES = {"/auto.html": hostile_support.plain_page(AUTO_SCRIPT),
                   "/foreign-auto.html": hostile_support.plain_page(FOREIGN_AUTO_SCRIPT),
                   "/click.html": hostile_support.plain_page(CLICK_SCRIPT)}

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

    def attach_frames(self, attachments, origin=ORIGIN, path="/attachment"):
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

    def attachment_requests(self):
        return len(self.site.requests_for("/attachment")) + len(self.other.requests_for("/attachment"))

    def assert_only_the_sites_own_download_lands(self, requests_before, attempts):
        """Waits until `attempts` more attachments were asked for, then has the site load one of its
        own: that one is saved, and nothing else is, in the download folder or the private folder."""
        harness.wait_until(lambda: self.attachment_requests() >= requests_before + attempts, timeout=60,
                           what="the attachments of other origins")
        self.attach_frames([{"name": "after.txt"}])
        self.wait_for_files({"after.txt": b"attached after.txt"})
        self.assertEqual((sites.folder_files(self.downloads), self.private_entries()),
                         ({"after.txt": b"attached after.txt"}, []))
        self.assert_home_untouched()

    def test_frames_of_another_origin_save_nothing_without_a_click(self):
        before = self.attachment_requests()
        add_frames = """
            for (const how of %s) {
                const frame = document.createElement("iframe");
                frame.src = %s + "/auto.html?" + new URLSearchParams({ how, name: how + ".txt", site: location.origin });
                document.body.appendChild(frame);
            }
        """
        ways = [way for way in AUTO_WAYS if way != "top"]
        self.run_job(add_frames % (json.dumps(ways), json.dumps(OTHER_ORIGIN)) + """
            // The site's own page names a frame of another origin's attachment: that frame's origin is
            // not the site's either.
            const frame = document.createElement("iframe");
            frame.src = %s + "/attachment?name=named.txt";
            document.body.appendChild(frame);
        """ % json.dumps(OTHER_ORIGIN))
        # A load of the top document stops those of the frames, so the frame that sends the top window
        # to the site's attachment comes last.
        harness.wait_until(lambda: self.attachment_requests() >= before + len(ways) + 1, timeout=60,
                           what="the frames' attachments")
        self.run_job(add_frames % (json.dumps(["top"]), json.dumps(OTHER_ORIGIN)))
        self.assert_only_the_sites_own_download_lands(before, len(ways) + 2)
        self.assert_still_saving()

    def test_a_foreign_page_in_the_window_saves_nothing_without_a_click(self):
        before = self.attachment_requests()
        ready = len(self.site.report_values("ready"))
        ways = [way for way in AUTO_WAYS if way != "top"]
        self.hand_other_site(None)
        # The job navigates the page away, so it reports no result.
        with self.site.lock:
            self.site.job = {"id": next(self.job_ids), "source": "location.href = %s;" % json.dumps(
                OTHER_ORIGIN + "/foreign-auto.html?" + urllib.parse.urlencode(
                    {"ways": json.dumps(ways), "site": ORIGIN, "next": ORIGIN + "/"}))}
        try:
            harness.wait_until(lambda: self.attachment_requests() >= before + len(ways), timeout=60,
                               what="the foreign frames' attachments")
            self.hand_other_site("attach")
            harness.wait_until(lambda: self.attachment_requests() >= before + len(ways) + 1, timeout=60,
                               what="the foreign page's own attachment")
        finally:
            self.hand_other_site("back")
        self.wait_for_ready(ready)
        self.hand_other_site(None)
        self.assert_only_the_sites_own_download_lands(before, len(ways) + 1)
        self.assert_still_saving()

    def hand_other_site(self, source):
        with self.other.lock:
            self.other.job = source and {"id": 0, "source": source}

    def test_the_sites_own_attachments_are_saved_without_a_click(self):
        # One at a time: a load of the top document stops those of its frames and the one before.
        expected = {}
        for name, load in (("framed.txt", """
                const frame = document.createElement("iframe");
                frame.src = "/attachment?name=framed.txt";
                document.body.appendChild(frame);
            """), ("form.txt", """
                document.body.insertAdjacentHTML("beforeend", '<form action="/attachment"><input name="name" value="form.txt"></form>');
                document.body.lastElementChild.submit();
            """), ("top.txt", 'location.href = "/attachment?name=top.txt";')):
            self.run_job(load)
            expected[name] = b"attached " + name.encode()
            self.wait_for_files(expected)
        self.assert_home_untouched()

    def test_a_users_click_in_the_window_saves_what_it_asks_for(self):
        window = self.desktop.wait_for_window()
        clicks = len(self.other.report_values("click-frame"))
        # Names without a file extension, so that the page script leaves the clicks to the web view.
        # The left half is a link of the site's page to another origin's attachment, the right half a
        # frame of that origin that is a link to an attachment of its own.
        self.run_job("""
            document.body.insertAdjacentHTML("beforeend",
                '<a href="' + %s + '/attachment?name=clicked.bin" style="position:fixed;left:0;top:0;width:50%%;height:100%%">site</a>'
                + '<iframe src="' + %s + '/click.html" style="position:fixed;right:0;top:0;width:50%%;height:100%%;border:0"></iframe>');
        """ % (json.dumps(OTHER_ORIGIN), json.dumps(OTHER_ORIGIN)))
        harness.wait_until(lambda: len(self.other.report_values("click-frame")) > clicks, what="the frame to click")
        x, y, width, height = self.desktop.geometry(window)
        self.desktop.tool("xdotool", "windowactivate", "--sync", str(int(window, 16)))
        for left in (x + width // 4, x + 3 * width // 4):
            self.desktop.tool("xdotool", "mousemove", "--sync", str(left), str(y + height // 2))
            self.desktop.tool("xdotool", "click", "1")
        self.wait_for_files({"clicked.bin": b"attached clicked.bin", "frame-clicked.bin": b"attached frame-clicked.bin"})
        self.assert_home_untouched()
        # The page is the site's again for the tests after this one.
        ready = len(self.site.report_values("ready"))
        with self.site.lock:
            self.site.job = {"id": next(self.job_ids), "source": "location.reload();"}
        self.wait_for_ready(ready)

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
        harness.wait_until(lambda: len(self.site.requests_for("/cut")) >= 3,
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
