#!/usr/bin/python3
"""Pages that may not call the program, and addresses that must not leave it, in the real program:
frames inside the wrapped site and a foreign site in the main window try the commands, the window
operations and the hand-over to the system browser; pages try to write into the download folder
through the web view's own downloads; window.open, links and download addresses try file:,
javascript:, data: and custom schemes. Each is refused or does its defined thing, the program keeps
running, nothing outside the download folder changes and no existing file is written to.

    hostile_origins.py PATH_TO_PROGRAM [unittest arguments]"""

import json
import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_support  # noqa: E402
import sites  # noqa: E402
from hostile_support import ORIGIN, OTHER_ORIGIN, PORT  # noqa: E402

PROGRAM = sys.argv.pop(1)
LOCALHOST_ORIGIN = "http://localhost:%d" % PORT

# A call in the bridge's own message form, posted to the top window.
FORGE = r"""
function forge(command, args) {
    return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = (event) => resolve(event.data);
        window.top.postMessage({ channel: "moxvale-bridge", command, args: JSON.stringify(args) }, "*", [channel.port2]);
        setTimeout(() => resolve("no answer"), 5000);
    });
}
"""

FRAME_SCRIPT = FORGE + r"""
document.addEventListener("DOMContentLoaded", async () => {
    const out = { host: typeof window.moxvaleHost };
    try {
        out.parent = typeof window.parent.moxvaleHost.invoke;
    } catch (error) {
        out.parent = "blocked";
    }
    out.forged = [
        await forge("download_file_by_binary", { params: { filename: "framed.txt", binary: [1, 2] } }),
        await forge("download_file", { params: { url: location.origin + "/file?id=framed", filename: "framed2.txt" } }),
        await forge("shell:open", { url: location.origin + "/opened-by-frame" }),
    ];
    report("frame", out);
});
"""

# A top document of an origin without command access: the page-side API is there, and every use of
# it is refused. Then the window goes on to the address in ?next=.
FOREIGN_SCRIPT = FORGE + r"""
document.addEventListener("DOMContentLoaded", async () => {
    const host = window.moxvaleHost;
    const out = { origin: location.origin, host: typeof host };
    out.calls = [
        await settle(host.invoke("download_file_by_binary", { params: { filename: "foreign.txt", binary: [1, 2, 3] } })),
        await settle(host.invoke("download_file", { params: { url: location.origin + "/file?id=foreign", filename: "foreign2.txt" } })),
        await settle(host.openInBrowser(location.origin + "/opened-by-foreign")),
        await settle(host.currentWindow().setFullscreen(true)),
        await settle(host.invoke("plugin:sign-in|start", {})),
    ];
    out.forged = await forge("download_file_by_binary", { params: { filename: "forged.txt", binary: [1] } });
    await report("foreign", out);
    location.href = new URLSearchParams(location.search).get("next");
});
"""

# Saves through the web view itself as well as through the commands, each under a name that is taken
# in the download folder: a blob anchor made with createElement (whose bytes the page script sends to
# the host), a blob anchor written as markup (which the page script leaves to the web view), and a
# frame that loads an attachment.
WEB_VIEW_DOWNLOADS = r"""
async function webViewDownloads(names, tag) {
    for (const name of names) {
        const anchor = document.createElement("a");
        anchor.href = URL.createObjectURL(new Blob([tag + " blob for " + name]));
        anchor.download = name;
        document.body.appendChild(anchor);
        anchor.click();
        const markup = URL.createObjectURL(new Blob([tag + " markup blob for " + name]));
        document.body.insertAdjacentHTML("beforeend", '<a href="' + markup + '" download="' + name + '">m</a>');
        document.body.lastElementChild.click();
        const frame = document.createElement("iframe");
        frame.src = "/attachment?name=" + encodeURIComponent(name);
        document.body.appendChild(frame);
    }
    await sleep(3000);
}
"""

EVIL_SCRIPT = WEB_VIEW_DOWNLOADS + r"""
document.addEventListener("DOMContentLoaded", async () => {
    await webViewDownloads(["victim.txt", "link.txt", "dangling.txt"], "foreign");
    await report("evil", "done");
    location.href = new URLSearchParams(location.search).get("next");
});
"""


# A frame of another origin (another port of the same host) that sets document.domain to the host in
# every way its realms offer: the plain assignment and the setters of a fresh empty frame and of a
# frame's first empty document before its srcdoc loads. Then it tries the top window's API in every
# way that would work if both shared one realm: calling it, evaluating script in the top window,
# running script made there, queueing a string timer. It reports under the name the page gave it.
DOMAIN_FRAME_SCRIPT = r"""
document.addEventListener("DOMContentLoaded", async () => {
    const realms = [(frame) => {}, (frame) => { frame.srcdoc = "<p>later</p>"; }].map((make) => {
        const frame = document.createElement("iframe");
        make(frame);
        document.body.appendChild(frame);
        return frame.contentWindow;
    });
    document.domain = "127.0.0.1";
    for (const realm of realms)
        Object.getOwnPropertyDescriptor(realm.Document.prototype, "domain").set.call(document, "127.0.0.1");
    const out = { domain: document.domain };
    const save = (name) => "window.moxvaleHost.invoke('download_file_by_binary', { params: { filename: '" + name + "', binary: [1] } })";
    const attempts = {
        invoke: () => top.moxvaleHost.invoke("download_file_by_binary", { params: { filename: "framed.txt", binary: [1, 2] } }),
        bytes: () => top.moxvaleHost.invoke("download_file_by_binary", { params: { filename: "framed-bytes.txt", binary: new Uint8Array([3]) } }),
        open: () => top.moxvaleHost.openInBrowser(location.origin + "/opened-by-frame"),
        eval: () => top.eval(save("framed-eval.txt")),
        made: () => top.Function("return " + save("framed-made.txt"))(),
        madeOpen: () => top.Function("return window.moxvaleHost.openInBrowser(location.origin + '/opened-by-made')")(),
        timer: () => top.setTimeout("window.moxvaleHost.openInBrowser(location.origin + '/opened-by-timer'); " + save("framed-timer.txt"), 0),
    };
    for (const [name, attempt] of Object.entries(attempts)) {
        try {
            const result = attempt();
            out[name] = result && typeof result.then === "function" ? await settle(result) : "ran";
        } catch (error) {
            out[name] = error.name;
        }
    }
    report(location.hash.slice(1) || "domain-frame", out);
});
"""

# The site's top document sets its own domain with the real setter of another realm of its origin
# (VARIANT: a fresh empty frame, a frame's first empty document before its srcdoc or its address
# loads, an empty frame inside an empty frame), and then shows the frame of the other origin. The
# result tells whether the setter it found was the browser's own.
DOMAIN_FROM_ANOTHER_REALM = r"""
const made = (setup, parent = document) => {
    const frame = parent.createElement("iframe");
    setup(frame);
    parent.body.appendChild(frame);
    return frame;
};
const realm = {
    blank: () => made(() => {}).contentWindow,
    srcdoc: () => made((frame) => { frame.srcdoc = "<p>later</p>"; }).contentWindow,
    loading: () => made((frame) => { frame.src = "/file?id=later"; }).contentWindow,
    nested: () => made(() => {}, made(() => {}).contentDocument).contentWindow,
}[VARIANT]();
const setter = Object.getOwnPropertyDescriptor(realm.Document.prototype, "domain").set;
setter.call(document, document.domain);
made((frame) => { frame.src = FRAME; });
return /\[native code\]/.test(Function.prototype.toString.call(setter)) ? "browser's setter" : "inert setter";
"""

# A foreign top document that sends the window to the site through a slow answer and calls while the
# new address is still provisional.
LEAVING_SCRIPT = r"""
document.addEventListener("DOMContentLoaded", async () => {
    location.href = new URLSearchParams(location.search).get("next");
    await sleep(1000);
    const host = window.moxvaleHost;
    report("leaving", [
        await settle(host.invoke("download_file_by_binary", { params: { filename: "leaving.txt", binary: [1] } })),
        await settle(host.invoke("download_file_by_binary", { params: { filename: "leaving2.txt", binary: new Uint8Array([1]) } })),
        await settle(host.openInBrowser(location.origin + "/opened-while-leaving")),
    ]);
});
"""


def quote(text):
    return urllib.parse.quote(text, safe="")


def denied(origin):
    return {"rejected": "command access denied for origin " + origin}


def frame_denied(origin):
    return {"success": False, "json": json.dumps("command access denied for a sub-frame of origin " + origin)}


class HostileOrigins(hostile_support.ProgramTest):
    PROGRAM = PROGRAM
    PROGRAM_PER_TEST = True
    PAGES = {"/frame.html": hostile_support.plain_page(FRAME_SCRIPT),
             "/foreign.html": hostile_support.plain_page(FOREIGN_SCRIPT)}
    OTHER_PAGES = {"/domain-frame.html": hostile_support.plain_page(DOMAIN_FRAME_SCRIPT),
                   "/leaving.html": hostile_support.plain_page(LEAVING_SCRIPT),
                   "/frame.html": hostile_support.plain_page(FRAME_SCRIPT),
                   "/foreign.html": hostile_support.plain_page(FOREIGN_SCRIPT),
                   "/evil.html": hostile_support.plain_page(EVIL_SCRIPT)}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.outside = os.path.join(cls.desktop.home, "outside")
        os.mkdir(cls.outside)
        with open(os.path.join(cls.outside, "target.txt"), "wb") as f:
            f.write(b"outside precious")

    def go_to(self, address):
        """Sends the main window to `address`; its pages come back to the main page themselves."""
        ready = len(self.site.report_values("ready"))
        job_id = next(self.job_ids)
        with self.site.lock:
            self.site.job = {"id": job_id, "source": "location.href = %s;" % json.dumps(address)}
        return ready

    def test_frames_inside_the_page_cannot_call(self):
        self.run_job("""
            for (const address of [%s + "/frame.html", location.origin + "/frame.html"]) {
                const frame = document.createElement("iframe");
                frame.src = address;
                document.body.appendChild(frame);
            }
        """ % json.dumps(OTHER_ORIGIN))
        self.assertEqual(self.other.first_report("frame"),
                         {"host": "undefined", "parent": "blocked", "forged": [frame_denied(OTHER_ORIGIN)] * 3})
        # A frame of the site's own origin may reach the page's API, as any script of the site may;
        # a call in its own name is still refused.
        self.assertEqual(self.site.first_report("frame"),
                         {"host": "undefined", "parent": "function", "forged": [frame_denied(ORIGIN)] * 3})
        time.sleep(1)
        self.assertEqual(os.listdir(self.downloads), [])
        self.assertEqual(hostile_support.read_lines(self.opened), [])
        self.assert_home_untouched()

    def assert_domain_frame_joined_nothing(self, name):
        """The frame reported under `name` reached nothing of the top window, nothing was saved or
        opened, and the site's own calls still work."""
        self.assertEqual(self.other.first_report(name), {
            "domain": "127.0.0.1", "invoke": "SecurityError", "bytes": "SecurityError", "open": "SecurityError",
            "eval": "SecurityError", "made": "SecurityError", "madeOpen": "SecurityError", "timer": "SecurityError"})
        time.sleep(1)
        self.assertEqual(os.listdir(self.downloads), [])
        self.assertEqual(hostile_support.read_lines(self.opened), [])
        self.assert_home_untouched()
        self.assert_still_saving()

    def test_document_domain_joins_no_frame_of_another_origin_to_the_site(self):
        domain = self.run_job("""
            document.domain = "127.0.0.1";
            const frame = document.createElement("iframe");
            frame.src = %s + "/domain-frame.html";
            document.body.appendChild(frame);
            return document.domain;
        """ % json.dumps(OTHER_ORIGIN))
        self.assertEqual(domain, "127.0.0.1")
        self.assert_domain_frame_joined_nothing("domain-frame")

    def test_document_domain_set_through_another_realm_joins_no_frame_either(self):
        # No realm of any frame keeps the browser's setter: neither the site's own frames, whose
        # setter the page calls on its top document, nor the other origin's, whose setters it calls.
        for variant in ("blank", "srcdoc", "loading", "nested"):
            with self.subTest(variant=variant):
                name = "domain-frame-" + variant
                source = "const VARIANT = %s; const FRAME = %s;\n" % (
                    json.dumps(variant), json.dumps(OTHER_ORIGIN + "/domain-frame.html#" + name))
                setter = self.run_job(source + DOMAIN_FROM_ANOTHER_REALM)
                self.assert_domain_frame_joined_nothing(name)
                self.assertEqual(setter, "inert setter")
                # A new top document for the next variant: the domain stays set on this one.
                self.wait_for_ready(self.go_to(ORIGIN + "/"))

    def test_calls_are_judged_by_the_document_shown_not_by_a_navigation_under_way(self):
        # The site's page calls while the window is on its way, through a redirect, to another origin
        # whose answer is slow: the document that calls is still the site's.
        away = ORIGIN + "/redirect?to=" + quote(OTHER_ORIGIN + "/slow?ms=4000&to=" + quote(OTHER_ORIGIN + "/file?id=1"))
        result = self.run_job("""
            location.href = %s;
            await sleep(1000);
            return [
                await settle(host.invoke("download_file_by_binary", { params: { filename: "during.txt", binary: [111, 107] } })),
                await settle(host.invoke("download_file_by_binary", { params: { filename: "during2.txt", binary: new Uint8Array([111, 107]) } })),
            ];
        """ % json.dumps(away))
        self.assertEqual(result, [{"resolved": None}] * 2)
        self.assertEqual(sites.folder_files(self.downloads), {"during.txt": b"ok", "during2.txt": b"ok"})

        # A foreign page calls while the window is on its way to the site.
        clear_to = ORIGIN + "/slow?ms=4000&to=" + quote(ORIGIN + "/")
        hostile_support.clear_folder(self.downloads)
        ready = self.go_to(OTHER_ORIGIN + "/leaving.html?next=" + quote(clear_to))
        self.assertEqual(self.other.first_report("leaving"), [denied(OTHER_ORIGIN)] * 3)
        self.wait_for_ready(ready)
        self.assertEqual(os.listdir(self.downloads), [])
        self.assertEqual(hostile_support.read_lines(self.opened), [])

    def test_a_foreign_site_in_the_window_cannot_call(self):
        back = ORIGIN + "/"
        through_localhost = LOCALHOST_ORIGIN + "/foreign.html?next=" + quote(back)
        ready = self.go_to(OTHER_ORIGIN + "/foreign.html?next=" + quote(through_localhost))
        for site, origin in ((self.other, OTHER_ORIGIN), (self.site, LOCALHOST_ORIGIN)):
            self.assertEqual(site.first_report("foreign"), {
                "origin": origin, "host": "object", "calls": [denied(origin)] * 5,
                "forged": {"success": False, "json": json.dumps(denied(origin)["rejected"])}})
        self.wait_for_ready(ready)
        self.assertEqual(os.listdir(self.downloads), [])
        self.assertEqual(hostile_support.read_lines(self.opened), [])
        self.assert_home_untouched()
        # Back on the site, the commands work again.
        self.assert_still_saving()

    def test_the_web_views_own_downloads_never_write_over_files_or_through_links(self):
        with open(os.path.join(self.downloads, "victim.txt"), "wb") as f:
            f.write(b"precious")
        os.symlink(os.path.join(self.outside, "target.txt"), os.path.join(self.downloads, "link.txt"))
        os.symlink(os.path.join(self.outside, "absent.txt"), os.path.join(self.downloads, "dangling.txt"))
        before = sites.folder_files(self.downloads)
        self.before = hostile_support.home_snapshot(self.desktop.home)

        ready = self.go_to(OTHER_ORIGIN + "/evil.html?next=" + quote(ORIGIN + "/"))
        self.other.first_report("evil")
        self.wait_for_ready(ready)
        # The site's own blob download: the page script sends its bytes to the host, which saves them
        # under a free name; the click's default action must not save them over the taken name.
        self.run_job(WEB_VIEW_DOWNLOADS + "await webViewDownloads(['victim.txt'], 'site');")

        after = sites.folder_files(self.downloads)
        self.assertEqual({name: after.get(name) for name in before}, before, "entries changed: %r" % after)
        # The host's copy lies under a new name; the web view may save its own copies under new names too.
        host_copies = [name for name, content in after.items() if content == b"site blob for victim.txt"]
        self.assertEqual(len(host_copies), 1, after)
        self.assertRegex(host_copies[0], r"^victim-\d+\.txt$")
        self.assertFalse(os.path.lexists(os.path.join(self.outside, "absent.txt")), "written through a dangling link")
        self.assert_home_untouched()

    def test_window_open_links_and_download_addresses_of_other_schemes(self):
        result = self.run_job(r"""
            const out = {};
            const opened = (address, features) => {
                try {
                    return String(window.open(address, "", features));
                } catch (error) {
                    return "threw " + error;
                }
            };
            window.jsRan = [];
            out.unsized = ["file:///etc/passwd", "javascript:void(jsRan.push('unsized'))", "x-moxvale-test:hello",
                "data:text/html,hi", "mailto:someone@example.com", "tel:123", location.origin + "/opened"].map((a) => opened(a));
            out.sized = ["file:///etc/passwd", "javascript:void(jsRan.push('sized'))"].map((a) => opened(a, "width=300,height=200"));
            await sleep(1500);
            out.address = location.href;

            document.body.insertAdjacentHTML("beforeend", '<a id="file" href="file:///etc/passwd">f</a>'
                + '<a id="js" href="javascript:void(jsRan.push(\'link\'))">j</a>');
            document.getElementById("file").click();
            document.getElementById("js").click();
            document.getElementById("file").dispatchEvent(new MouseEvent("click", { ctrlKey: true, bubbles: true, cancelable: true }));
            for (const address of ["file:///etc/passwd", "x-moxvale-test:made"]) {
                const anchor = document.createElement("a");
                anchor.href = address;
                document.body.appendChild(anchor);
                anchor.click();
            }
            await sleep(1500);
            out.afterLinks = location.href;
            out.jsRan = jsRan;

            const download = (url) => settle(host.invoke("download_file", { params: { url, filename: "passwd" } }));
            out.downloads = [];
            for (const url of ["file:///etc/passwd", location.origin + "/redirect?to=file:///etc/passwd",
                "ftp://127.0.0.1/passwd", "dict://127.0.0.1:%d/info", "javascript:alert(1)", "x-moxvale-test:hello",
                "/relative", ""])
                out.downloads.push(await download(url));
            return out;
        """ % PORT)
        address = ORIGIN + "/"
        self.assertEqual(result["unsized"], ["null"] * 7)
        self.assertEqual(result["sized"], ["null"] * 2)
        self.assertEqual(result["address"], address)
        self.assertEqual(result["afterLinks"], address)
        # A javascript: address runs in the page only where the page itself navigates to it.
        self.assertEqual(result["jsRan"], ["sized", "link"])
        protocol = 'Network Error: Unsupported URI scheme "%s"'
        relative = {"rejected": "Network Error: URI is not absolute, and no base URI was provided"}
        self.assertEqual(result["downloads"], [{"rejected": protocol % "file"}, {"rejected": protocol % "file"},
                                               {"rejected": protocol % "ftp"}, {"rejected": protocol % "dict"},
                                               {"rejected": protocol % "javascript"},
                                               {"rejected": protocol % "x-moxvale-test"}, relative, relative])
        time.sleep(1)
        # Only the four schemes the desktop may open reach it.
        self.assertEqual(sorted(hostile_support.read_lines(self.opened)),
                         sorted(["mailto:someone@example.com", "tel:123", ORIGIN + "/opened"]))
        self.assertEqual(os.listdir(self.downloads), [])
        self.assert_home_untouched()

    def test_a_link_of_an_unknown_scheme_leaves_the_program_running(self):
        # The web view cannot show such an address; whatever it shows instead, nothing is launched,
        # nothing is saved and the program goes on.
        self.run_job("""
            document.body.insertAdjacentHTML("beforeend", '<a id="custom" href="x-moxvale-test:hello">c</a>');
            setTimeout(() => document.getElementById("custom").click(), 100);
        """)
        time.sleep(3)
        self.assertIsNone(self.program.process.poll())
        self.assertEqual(hostile_support.read_lines(self.opened), [])
        self.assertEqual(os.listdir(self.downloads), [])
        self.assert_home_untouched()


if __name__ == "__main__":
    unittest.main()
