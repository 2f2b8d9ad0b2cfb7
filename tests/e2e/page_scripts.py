#!/usr/bin/python3
"""The page scripts of the main window end to end in the real program, driven with real keys and
clicks: the Ctrl shortcuts for reload and zoom, the zoom kept across a reload, clicked file links and
files built in the page saved into the test home's download folder, links and pop-ups handed to the
system browser (a recording program registered as the desktop's handler) or kept in the window, and
addresses that must not be handed over.

    page_scripts.py PATH_TO_PROGRAM [unittest arguments]

The program is built with the start address http://127.0.0.1:47855/ and command access for that
origin (configs/page_app.json, configs/page_shell.json)."""

import os
import random
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import page_site  # noqa: E402
import sites  # noqa: E402

PROGRAM = sys.argv.pop(1)
PORT = 47855
ORIGIN = "http://127.0.0.1:%d" % PORT
# The same site under another host name: another host to the page scripts.
OTHER_ORIGIN = "http://localhost:%d" % PORT
START, SUCCESS = "Start downloading~", "Download successful, saved to download directory~"
ONLY_FOUR = ": only http, https, mailto and tel addresses are opened"

PDF = b"%PDF-1.4\n% a guide\n" + bytes(range(256)) + b"\n%%EOF\n"

STEPS = r"""
const host = window.moxvaleHost;
// A request of the page's own that is under way while a file is clicked.
function startRequest() {
    window.pendingRequest = settle(fetch("/slow?ms=1500", { cache: "no-store" }).then((answer) => answer.text())
        .catch((error) => Promise.reject(String(error))));
}

const steps = {
    state() {
        return { zoom: document.documentElement.style.zoom, stored: localStorage.getItem("htmlZoom") };
    },

    // The link fills the page, so a click anywhere in the window is a click on it.
    link(attributes) {
        const link = document.getElementById("link");
        for (const name of ["href", "target", "download"]) {
            if (attributes[name] === undefined)
                link.removeAttribute(name);
            else
                link.setAttribute(name, attributes[name]);
        }
        const box = link.getBoundingClientRect();
        return box.width === innerWidth && box.height === innerHeight;
    },

    linkTarget() {
        return document.getElementById("link").target;
    },

    // A file built in the page and clicked through an anchor that never enters the document, the way
    // sites save what they generate.
    async blob(bytes, filename, type, revoke) {
        const address = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type }));
        // Told before the click, which may take the page away.
        await report("made", address);
        startRequest();
        const anchor = document.createElement("a");
        anchor.href = address;
        if (filename)
            anchor.download = filename;
        anchor.click();
        if (revoke)
            URL.revokeObjectURL(address);
        return address;
    },

    async data(address, filename) {
        await report("made", address);
        startRequest();
        const anchor = document.createElement("a");
        anchor.href = address;
        anchor.download = filename;
        anchor.click();
        return address;
    },

    // Where the window is, and how the page's request made before the click ended.
    async here() {
        return { address: location.href, request: await window.pendingRequest };
    },

    open(...args) {
        const opened = window.open(...args);
        return opened === null ? "null" : typeof opened;
    },

    openInBrowser(address) {
        return settle(host.openInBrowser(address));
    },

    toasts() {
        return toastTexts(0);
    },
};
"""

LINK_PAGE = page_site.scripted_page(
    STEPS, '<a id="link" style="position:fixed;inset:0;display:block">the link</a>')


class PageScripts(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.launched = page_site.record_browser_launches(self.desktop)
        self.site = page_site.Site(PORT).start()
        self.addCleanup(self.site.stop)
        for path in ("/", "/inside", "/plain", "/signin"):
            self.site.pages[path] = LINK_PAGE
        self.site.files["/files/guide.pdf"] = ("application/pdf", PDF)

    def start(self):
        self.program = harness.Program(self.desktop, [PROGRAM])
        self.addCleanup(self.program.stop)
        ready = self.site.wait_for_load()
        self.assertEqual(ready["host"], "object", "the page has no page-side API")
        self.window = self.desktop.wait_for_window()
        return ready["load"]

    def window_id(self):
        return str(int(self.window, 16))

    def focus(self):
        """Activates the window and clicks into its page, where the keys must go."""
        self.desktop.tool("xdotool", "windowactivate", "--sync", self.window_id())
        self.click()

    def click(self):
        x, y, width, height = self.desktop.geometry(self.window)
        target = (x + width // 2, y + height // 2)
        where = dict(item.split(":") for item in self.desktop.tool("xdotool", "getmouselocation").split()[:2])
        # A synchronous move waits for the pointer to move, which it does not when it is there already.
        if (int(where["x"]), int(where["y"])) != target:
            self.desktop.tool("xdotool", "mousemove", "--sync", str(target[0]), str(target[1]))
        self.desktop.tool("xdotool", "click", "1")

    def press(self, *keys):
        """Presses the keys in order and releases them in reverse, each event on its own, so the
        modifiers are still down when the last key goes up."""
        command = ["xdotool"]
        for key in keys:
            command += ["keydown", key]
        for key in reversed(keys):
            command += ["keyup", key]
        self.desktop.tool(*command)

    def wait_for_state(self, load, zoom, stored):
        wanted = {"zoom": zoom, "stored": stored}
        return harness.wait_until(lambda: self.site.run_step(load, "state") == wanted, timeout=10,
                                  what="zoom %s" % wanted)

    def wait_for_downloads(self, expected, what):
        """Waits until the download folder holds the expected files (it may hold more)."""

        def arrived():
            found = sites.folder_files(self.desktop.downloads, regular_only=True)
            return all(found.get(name) == data for name, data in expected.items())

        try:
            harness.wait_until(arrived, timeout=15, what=what)
        except AssertionError:
            found = {name: len(data) for name, data in sites.folder_files(self.desktop.downloads, regular_only=True).items()}
            raise AssertionError("%s: the download folder holds %s (names and sizes), not %s" % (
                what, found, {name: len(data) for name, data in expected.items()}))

    def settle(self, seconds=1.5):
        """Gives something that should not happen its chance to."""
        time.sleep(seconds)

    def launches(self):
        return page_site.read_lines(self.launched)

    def test_ctrl_shortcuts_reload_and_zoom_and_the_zoom_outlives_the_reload(self):
        load = self.start()
        self.focus()
        self.assertEqual(self.site.run_step(load, "state"), {"zoom": "", "stored": None})

        # Without Ctrl the keys are the page's own.
        self.press("equal")
        self.press("r")
        self.settle()
        self.assertEqual(self.site.run_step(load, "state"), {"zoom": "", "stored": None})
        self.assertEqual(self.site.loads(), [load])

        for keys, zoom in ((("ctrl", "equal"), "110%"), (("ctrl", "equal"), "120%"), (("ctrl", "minus"), "110%"),
                           (("ctrl", "shift", "equal"), "120%")):
            with self.subTest(keys=keys, zoom=zoom):
                self.press(*keys)
                self.wait_for_state(load, zoom, zoom)

        loads_of_the_page = len(self.site.requests_for("/"))
        self.press("ctrl", "r")
        reloaded = self.site.wait_for_load(known=[load])
        self.assertEqual(len(self.site.requests_for("/")), loads_of_the_page + 1, "the site did not see the reload")
        self.assertEqual(reloaded["address"], ORIGIN + "/")
        # The stored zoom is applied at the new document's DOMContentLoaded, before the page's own
        # listener reported.
        self.assertEqual((reloaded["zoom"], reloaded["stored"]), ("120%", "120%"))

        load = reloaded["load"]
        self.press("ctrl", "0")
        self.wait_for_state(load, "100%", "100%")

    def test_clicked_links_download_open_outside_or_stay_in_the_window(self):
        load = self.start()
        self.desktop.tool("xdotool", "windowactivate", "--sync", self.window_id())

        self.assertTrue(self.site.run_step(load, "link", {"href": "/files/guide.pdf"}),
                        "the link does not fill the page")
        self.click()
        self.wait_for_downloads({"guide.pdf": PDF}, "the clicked PDF")
        self.settle()
        # The host fetched it once; the window itself neither loaded it nor left the page.
        self.assertEqual(sites.folder_files(self.desktop.downloads, regular_only=True), {"guide.pdf": PDF})
        self.assertEqual(len(self.site.requests_for("/files/guide.pdf")), 1)
        self.assertEqual(self.site.loads(), [load])
        self.assertEqual(self.site.run_step(load, "toasts"), [START, SUCCESS])

        # A link the page meant for a new window, to another host, goes to the system browser, also on
        # its second click, when its target already reads "_self".
        outside = OTHER_ORIGIN + "/outside?x=1"
        self.site.run_step(load, "link", {"href": outside, "target": "_blank"})
        for clicks in (1, 2):
            with self.subTest(clicks=clicks):
                self.click()
                harness.wait_until(lambda: len(self.launches()) == clicks, what="the browser launch")
                self.assertEqual(self.site.run_step(load, "linkTarget"), "_self")
        newer = OTHER_ORIGIN + "/outside?y=2"
        self.site.run_step(load, "link", {"href": newer, "target": "_new"})
        self.click()
        harness.wait_until(lambda: len(self.launches()) == 3, what="the browser launch for _new")
        self.settle()
        self.assertEqual(self.launches(), [outside, outside, newer])
        self.assertEqual(self.site.requests_for("/outside"), [])
        self.assertEqual(self.site.loads(), [load])

        # Links the page meant for a new window on its own host, and plain links to another host,
        # stay in the one window.
        for attributes, address in (({"href": "/inside", "target": "_blank"}, ORIGIN + "/inside"),
                                    ({"href": OTHER_ORIGIN + "/plain"}, OTHER_ORIGIN + "/plain")):
            with self.subTest(address):
                self.site.run_step(load, "link", attributes)
                known = self.site.loads()
                self.click()
                arrived = self.site.wait_for_load(known)
                self.assertEqual(arrived["address"], address)
                load = arrived["load"]
        self.assertEqual(len(self.desktop.windows()), 1)
        self.assertEqual(self.launches(), [outside, outside, newer])

    def test_files_made_in_the_page_are_saved_once_and_the_site_stays(self):
        load = self.start()
        rng = random.Random(5)
        content = bytes(range(256)) + bytes(reversed(range(256))) + bytes(rng.randrange(256) for _ in range(3000))
        # Blobs clicked through anchors that never enter the document; the last one is text the web
        # view could show in place of the site.
        blobs = [
            ("a named blob, revoked at once", content, "made.bin", "application/octet-stream", True),
            ("a blob without a download name", b"\x01\x02\x03", None, "application/octet-stream", False),
            ("a text blob without a download name", b"plain words", None, "text/plain", False),
        ]
        datas = [
            ("a percent-encoded data address", "data:text/plain;charset=utf-8,hello%20world%2C%20again%21",
             "note.txt", b"hello world, again!"),
            ("a base64 data address", "data:application/octet-stream;base64,AAEC/w==", "bytes.bin",
             b"\x00\x01\x02\xff"),
        ]
        cases = [(name, "data", [address, filename], filename, data) for name, address, filename, data in datas]
        cases += [(name, "blob", [list(data), filename, kind, revoke], filename, data)
                  for name, data, filename, kind, revoke in blobs]
        for name, step, args, filename, data in cases:
            site_left = True
            with self.subTest(name):
                before = set(sites.folder_files(self.desktop.downloads, regular_only=True))
                made = len(self.site.report_values("made"))
                self.site.queue_step(load, step, *args)
                address = harness.wait_until(lambda: self.site.report_values("made")[made:], what="the file")[0]
                saved_as = filename or address.rsplit("/", 1)[1]
                try:
                    self.wait_for_downloads({saved_as: data}, name)
                    missing = None
                except AssertionError as error:
                    missing = str(error)
                self.settle(1)
                added = sorted(set(sites.folder_files(self.desktop.downloads, regular_only=True)) - before)
                try:
                    here = self.site.run_step(load, "here", timeout=8)
                except AssertionError:
                    here = {"address": "a document that does not answer"}
                site_left = here["address"] != ORIGIN + "/"
                self.assertEqual(here["address"], ORIGIN + "/", "the site left the window")
                self.assertEqual(here["request"], {"resolved": "slow"}, "the click broke the page's own request")
                self.assertIsNone(missing)
                self.assertEqual(added, [saved_as], "a second copy was saved besides the host's")
            if site_left:
                break

    def test_pop_ups_go_to_the_browser_or_the_window_and_refused_addresses_go_nowhere(self):
        load = self.start()
        elsewhere = ORIGIN + "/elsewhere?q=1"
        cases = [
            ("a pop-up without a size", ["/elsewhere?q=1"]),
            ("the sign-in window of one provider", ["https://appleid.example/auth", "AppleAuthentication"]),
            ("an empty address", [""]),
            ("no address at all", []),
            ("about:blank", ["about:blank", "w"]),
            ("about:blank with a size", ["about:blank", "w", "width=300,height=200"]),
            ("a file address", ["file:///etc/hostname"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                # The page's own function still runs; with no window for it to make, it gives null.
                self.assertEqual(self.site.run_step(load, "open", *args), "null")
        self.assertEqual(self.site.run_step(load, "openInBrowser", "file:///etc/passwd"),
                         {"rejected": "refused to open an address of scheme file" + ONLY_FOUR})
        handed_over = [elsewhere]
        for address in ("tel:+4930123", "mailto:someone@example.com"):
            with self.subTest(address):
                self.assertEqual(self.site.run_step(load, "openInBrowser", address), {"resolved": None})
                handed_over.append(address)
        harness.wait_until(lambda: len(self.launches()) >= len(handed_over), what="the browser launches")
        self.settle()
        self.assertEqual(sorted(self.launches()), sorted(handed_over))
        self.assertEqual(self.site.requests_for("/elsewhere"), [])
        self.assertEqual(self.site.loads(), [load], "a pop-up changed the page")

        # A pop-up that asks for a size is a sign-in window: the main window goes there itself.
        self.site.queue_step(load, "open", "/signin?from=popup", "signin", "width=500,height=600")
        arrived = self.site.wait_for_load([load])
        self.assertEqual(arrived["address"], ORIGIN + "/signin?from=popup")
        self.settle()
        self.assertEqual(len(self.desktop.windows()), 1)
        self.assertEqual(sorted(self.launches()), sorted(handed_over))


if __name__ == "__main__":
    unittest.main(verbosity=2)
