#!/usr/bin/python3
"""The road that carries page bytes to the host, in the real program: bytes given as a typed array or
an ArrayBuffer travel as the body of a request to the bridge's own scheme under a one-time ticket.
The site's calls save exactly their bytes; requests to that scheme made by anything but the bridge,
from the site's page or from frames of any origin, with a Blob body (whose reading would bring the
program down inside WebKit), a guessed ticket or one seen before, are refused before their body is
read, and the program keeps running.

    hostile_uploads.py PATH_TO_PROGRAM [unittest arguments]"""

import hashlib
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_support  # noqa: E402
import sites  # noqa: E402
from hostile_support import ORIGIN, OTHER_ORIGIN  # noqa: E402

PROGRAM = sys.argv.pop(1)
SCHEME = "moxvale-bridge"

# Requests to the bridge's scheme in every form a page can make them; each outcome is "refused" when
# the request failed, else what came back. `tickets` are tickets to try besides guessed ones.
ATTACKS = r"""
async function attackScheme(tickets) {
    const base = "%(scheme)s://call/";
    const blob = () => new Blob([new Uint8Array(1 << 16).fill(65)], { type: "application/octet-stream" });
    const attempt = (address, init) => fetch(address, init).then((answer) => answer.text(), () => "refused");
    const guessed = ["", "0", "00000000000000000000000000000000", "../x", "%%2e%%2e"];
    const out = {};
    for (const ticket of guessed.concat(tickets)) {
        out["blob " + ticket] = await attempt(base + ticket, { method: "POST", body: blob() });
        out["form " + ticket] = await attempt(base + ticket, { method: "POST", body: (() => { const f = new FormData(); f.append("b", blob()); return f; })() });
        out["buffer " + ticket] = await attempt(base + ticket, { method: "POST", body: new Uint8Array([1, 2]).buffer });
        out["get " + ticket] = await attempt(base + ticket, {});
    }
    for (const tag of ["img", "iframe", "script"]) {
        const element = document.createElement(tag);
        element.src = base + "00000000000000000000000000000000";
        document.body.appendChild(element);
    }
    await sleep(500);
    return out;
}
""" % {"scheme": SCHEME}

FRAME_SCRIPT = ATTACKS + r"""
window.addEventListener("message", async (event) => {
    if (event.data && event.data.tickets)
        report("frame-attacks", { origin: location.origin, outcomes: await attackScheme(event.data.tickets) });
});
"""

# Tickets the page can see: addresses of the bridge's scheme among the document's resource timings.
SEEN_TICKETS = r"""
const seenTickets = () => performance.getEntriesByType("resource").map((entry) => entry.name)
    .filter((name) => name.startsWith("%(scheme)s:")).map((name) => name.slice(name.lastIndexOf("/") + 1));
""" % {"scheme": SCHEME}


def all_refused(outcomes):
    return {name: outcome for name, outcome in outcomes.items() if outcome != "refused"}


class HostileUploads(hostile_support.ProgramTest):
    PROGRAM = PROGRAM
    PAGES = {"/frame.html": hostile_support.plain_page(FRAME_SCRIPT)}
    OTHER_PAGES = {"/frame.html": hostile_support.plain_page(FRAME_SCRIPT)}

    def test_bytes_of_every_kind_arrive_exactly(self):
        size = 4 << 20
        result = self.run_job(r"""
            const big = new Uint8Array(%d);
            for (let i = 0; i < big.length; i++)
                big[i] = ((i %% 251) * 31 + 7) & 255;
            const whole = new Uint8Array([0, 1, 127, 128, 255]);
            const calls = {
                "big.bin": big,
                "buffer.bin": whole.buffer,
                "slice.bin": new Uint8Array(whole.buffer, 1, 3),
                "words.bin": new Uint16Array([0x0201, 0x0403]),
                "view.bin": new DataView(whole.buffer, 3),
                "empty.bin": new Uint8Array(0),
            };
            const out = {};
            for (const [filename, binary] of Object.entries(calls))
                out[filename] = await settle(host.invoke("download_file_by_binary", { params: { filename, binary } }));
            // The page's buffer is copied, not taken: it still holds its bytes.
            out.kept = whole.byteLength;
            return out;
        """ % size)
        self.assertEqual(result, {"big.bin": {"resolved": None}, "buffer.bin": {"resolved": None},
                                  "slice.bin": {"resolved": None}, "words.bin": {"resolved": None},
                                  "view.bin": {"resolved": None}, "empty.bin": {"resolved": None}, "kept": 5})
        files = sites.folder_files(self.downloads)
        self.assertEqual(hashlib.sha256(files.pop("big.bin")).hexdigest(),
                         hashlib.sha256(hostile_support.pattern(size)).hexdigest())
        self.assertEqual(files, {"buffer.bin": bytes([0, 1, 127, 128, 255]), "slice.bin": bytes([1, 127, 128]),
                                 "words.bin": bytes([1, 2, 3, 4]), "view.bin": bytes([128, 255]), "empty.bin": b""})

    def test_a_byte_call_that_is_refused_gets_its_text(self):
        result = self.run_job(r"""
            return [
                await settle(host.invoke("download_file_by_binary", { params: { filename: "../a/b.txt", binary: new Uint8Array([104, 105]) } })),
                await settle(host.invoke("no_such_command", { params: { filename: "x", binary: new Uint8Array([1]) } })),
                await settle(host.invoke("download_file_by_binary", { params: { filename: "a\u0000b", binary: new Uint8Array([1]) } })),
            ];
        """)
        self.assertEqual(result[0], {"resolved": None})
        self.assertEqual(result[1], {"rejected": "command no_such_command not found"})
        self.assertIn("rejected", result[2])
        self.assertEqual(sites.folder_files(self.downloads), {"b.txt": b"hi"})

    def test_requests_to_the_bridge_scheme_from_pages_and_frames_are_refused_unread(self):
        # A real byte call first, so that any ticket the page can see has been used.
        first = self.run_job(SEEN_TICKETS + r"""
            const saved = await settle(host.invoke("download_file_by_binary", { params: { filename: "real.bin", binary: new Uint8Array([9]) } }));
            return { saved, tickets: seenTickets() };
        """)
        self.assertEqual(first["saved"], {"resolved": None})
        tickets = first["tickets"]

        outcomes = self.run_job(ATTACKS + "return await attackScheme(%s);" % json.dumps(tickets))
        self.assertEqual(all_refused(outcomes), {})

        # Frames of another origin and of the site's own get the seen tickets handed to them.
        self.run_job("""
            for (const address of [%s + "/frame.html", location.origin + "/frame.html"]) {
                const frame = document.createElement("iframe");
                frame.src = address;
                frame.onload = () => frame.contentWindow.postMessage({ tickets: %s }, "*");
                document.body.appendChild(frame);
            }
        """ % (json.dumps(OTHER_ORIGIN), json.dumps(tickets)))
        for site, origin in ((self.other, OTHER_ORIGIN), (self.site, ORIGIN)):
            report = site.first_report("frame-attacks")
            self.assertEqual(report["origin"], origin)
            self.assertEqual(all_refused(report["outcomes"]), {})

        time.sleep(1)
        self.assertEqual(sites.folder_files(self.downloads), {"real.bin": b"\x09"})
        self.assert_home_untouched()
        self.assert_still_saving()

    def test_a_blob_clicked_in_the_page_is_saved_through_the_byte_road(self):
        result = self.run_job(r"""
            const anchor = document.createElement("a");
            anchor.href = URL.createObjectURL(new Blob(["made in the page"]));
            anchor.download = "made.txt";
            anchor.click();
            for (let waited = 0; waited < 10000 && toasts.length < 2; waited += 100)
                await sleep(100);
            return toasts.length;
        """)
        self.assertGreaterEqual(result, 2)
        harness_deadline = time.monotonic() + 10
        while "made.txt" not in os.listdir(self.downloads) and time.monotonic() < harness_deadline:
            time.sleep(0.1)
        self.assertEqual(sites.folder_files(self.downloads), {"made.txt": b"made in the page"})


if __name__ == "__main__":
    unittest.main()
