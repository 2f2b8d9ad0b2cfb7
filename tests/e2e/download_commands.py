#!/usr/bin/python3
"""The two download commands end to end, called by a page of the real program: the files that land
in the test home's download folder, the notices shown in the page and the value or rejection text of
each call; calls forged by frames inside the page; a byte download that goes through while many
address downloads wait on a slow server; and the notices in Chinese.

    download_commands.py PATH_TO_PROGRAM [unittest arguments]

The program is built with the start address http://127.0.0.1:47851/ and command access for that
origin (configs/download_app.json, configs/download_shell.json). Nothing listens on 47852."""

import collections
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import page_site  # noqa: E402
import sites  # noqa: E402

PROGRAM = sys.argv.pop(1)
PORT = 47851
ORIGIN = "http://127.0.0.1:%d" % PORT
FRAME_ORIGIN = "http://localhost:%d" % PORT
REFUSING_ORIGIN = "http://127.0.0.1:47852"

NOTICES = {
    "en": ("Start downloading~", "Download successful, saved to download directory~",
           "Download failed, please check your network connection~"),
    "zh": ("开始下载中~", "下载成功，已保存到下载目录~", "下载失败，请检查你的网络连接~"),
}

PDF = b"%PDF-1.4\n% served by the test site\n" + bytes(range(256)) + b"\n%%EOF\n"
KEPT = b"the user's own report"

STEPS = r"""
const host = window.moxvaleHost;
const steps = {
    // Calls a command and gives its outcome with the toasts shown meanwhile. The notices travel apart
    // from the answer, so the step waits for as many as the call should show, then a moment longer
    // for any it should not.
    async call(command, args, notices) {
        const before = toasts.length;
        const outcome = await settle(host.invoke(command, args));
        await until(() => toasts.length - before >= notices, notices ? 5000 : 0);
        await sleep(300);
        return { outcome, toasts: toastTexts(before) };
    },

    look(index) {
        const toast = toasts[index];
        return { look: toast.look, html: toast.html,
            shownFor: toast.removed === null ? null : toast.removed - toast.added,
            present: document.querySelectorAll("body > div:not(#vexa-top-dom)").length };
    },

    // Starts `count` address downloads that the site holds, waits until the site has them all, then
    // saves bytes. The byte call must settle while the others still wait.
    async stall(count, filename, binary) {
        window.stalledCalls = [];
        for (let i = 0; i < count; ++i) {
            window.stalledCalls.push(settle(host.invoke("download_file",
                { params: { url: location.origin + "/stall?i=" + i, filename: "stalled.bin" } })));
        }
        const heldBySite = async () => Number(await (await fetch("/stalled", { cache: "no-store" })).text());
        const held = await until(async () => (await heldBySite()) >= count, 20000);
        const quick = await Promise.race([
            settle(host.invoke("download_file_by_binary", { params: { filename, binary } })),
            sleep(10000).then(() => "still pending")]);
        return { held, quick };
    },

    async stalled() {
        const outcomes = await Promise.all(window.stalledCalls);
        await sleep(500);
        return outcomes;
    },

    allToasts() {
        return toastTexts(0);
    },

    // The frames' forged calls, as each frame reported them.
    frames() {
        return window.frameAnswers;
    },
};

window.frameAnswers = {};
window.addEventListener("message", (event) => {
    if (event.data && event.data.frameReport)
        window.frameAnswers[event.origin] = event.data.frameReport;
});
"""

# A frame inside the page has no page-side API; it posts calls in the bridge's own message form to the
# top window, and hands the answers it gets to the top page.
FRAME_PAGE = r"""<!DOCTYPE html><html><head><meta charset="utf-8"><script>
function forge(command, params) {
    return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = (event) => resolve(event.data);
        setTimeout(() => resolve("no answer"), 5000);
        window.top.postMessage({ channel: "moxvale-bridge", command, args: JSON.stringify({ params }) }, "*",
            [channel.port2]);
    });
}
document.addEventListener("DOMContentLoaded", async () => {
    let parentHost;
    try {
        parentHost = typeof window.parent.moxvaleHost;
    } catch (error) {
        parentHost = "blocked";
    }
    const answers = {
        sees: typeof window.moxvaleHost,
        parentHost,
        address: await forge("download_file", { url: "%(origin)s/files/frame.pdf", filename: "frame.pdf" }),
        bytes: await forge("download_file_by_binary", { filename: "frame.bin", binary: [1, 2, 3] }),
    };
    window.top.postMessage({ frameReport: answers }, "*");
});
</script></head><body>frame</body></html>""" % {"origin": ORIGIN}

FRAMES_BODY = '<iframe src="%s/frame.html"></iframe><iframe src="%s/frame.html"></iframe>' % (FRAME_ORIGIN, ORIGIN)


def starts_with(prefix):
    """An expected rejection text given by its beginning."""
    return ("starts with", prefix)


class DownloadCommands(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.site = page_site.Site(PORT).start()
        self.addCleanup(self.site.stop)
        self.site.pages["/"] = page_site.scripted_page(STEPS)
        self.site.pages["/frame.html"] = FRAME_PAGE
        self.site.files["/files/report.pdf"] = ("application/pdf", PDF)
        self.site.files["/files/empty.txt"] = ("text/plain", b"")
        self.site.statuses["/files/broken.csv"] = (500, None, "<!DOCTYPE html><h1>Server trouble</h1>")

    def start(self, lang="C.UTF-8"):
        self.program = harness.Program(self.desktop, [PROGRAM], {"LANG": lang})
        self.addCleanup(self.program.stop)
        ready = self.site.wait_for_load()
        self.assertEqual(ready["host"], "object", "the page has no page-side API")
        return ready["load"]

    def downloads(self):
        return sites.folder_files(self.desktop.downloads, regular_only=True)

    def check_call(self, load, command, args, outcome, notices, created):
        """Runs one call and checks its outcome, the notices shown meanwhile and the files it added
        to the download folder ({name: bytes})."""
        before = self.downloads()
        result = self.site.run_step(load, "call", command, args, len(notices))
        if isinstance(outcome, tuple):
            rejected = result["outcome"].get("rejected")
            self.assertIsInstance(rejected, str, result["outcome"])
            self.assertTrue(rejected.startswith(outcome[1]), rejected)
        else:
            self.assertEqual(result["outcome"], outcome)
        self.assertEqual(result["toasts"], list(notices))
        after = self.downloads()
        self.assertEqual({name: data for name, data in after.items() if before.get(name) != data}, created)
        self.assertEqual(set(before) - set(after), set())

    def test_both_commands_save_into_the_download_folder_with_notices(self):
        with open(os.path.join(self.desktop.downloads, "report.pdf"), "wb") as f:
            f.write(KEPT)
        load = self.start()
        start, success, failure = NOTICES["en"]
        saved, done, failed = [start, success], {"resolved": None}, [start, failure]

        def address(url, filename):
            return {"params": {"url": url, "filename": filename}}

        def page_bytes(filename, binary):
            return {"params": {"filename": filename, "binary": binary}}

        cases = [
            ("a taken name gets the next free one", "download_file",
             address(ORIGIN + "/files/report.pdf", "report.pdf"), done, saved, {"report-1.pdf": PDF}),
            ("page bytes under the same name", "download_file_by_binary",
             page_bytes("report.pdf", list(range(256))), done, saved, {"report-2.pdf": bytes(range(256))}),
            ("the array form of the arguments", "download_file",
             {"params": [ORIGIN + "/files/report.pdf", "array.pdf"]}, done, saved, {"array.pdf": PDF}),
            ("an empty body", "download_file", address(ORIGIN + "/files/empty.txt", "empty.txt"), done, saved,
             {"empty.txt": b""}),
            ("empty page bytes", "download_file_by_binary", page_bytes("nothing.dat", []), done, saved,
             {"nothing.dat": b""}),
            ("status 404 is a failure", "download_file", address(ORIGIN + "/files/missing.pdf", "missing.pdf"),
             {"rejected": "Network Error: HTTP status 404 Not Found"}, failed, {}),
            ("status 500 is a failure", "download_file", address(ORIGIN + "/files/broken.csv", "broken.csv"),
             {"rejected": "Network Error: HTTP status 500 Internal Server Error"}, failed, {}),
            ("a refused connection", "download_file", address(REFUSING_ORIGIN + "/refused.pdf", "refused.pdf"),
             starts_with("Network Error: "), failed, {}),
            ("a file address is not read", "download_file", address("file:///etc/hostname", "hostname"),
             starts_with("Network Error: "), failed, {}),
            ("folder parts are dropped", "download_file_by_binary", page_bytes("../../escape.txt", [104, 105]),
             done, saved, {"escape.txt": b"hi"}),
            ("a drive and backslashes are dropped", "download_file",
             address(ORIGIN + "/files/report.pdf", "C:\\Users\\someone\\win.pdf"), done, saved, {"win.pdf": PDF}),
            ("an empty name saves as download", "download_file", address(ORIGIN + "/files/report.pdf", ""),
             done, saved, {"download": PDF}),
            ("a name of dots saves as download too", "download_file_by_binary", page_bytes("sub/..", [7]),
             done, saved, {"download-1": b"\x07"}),
            ("missing arguments", "download_file", {},
             {"rejected": "invalid args `params` for command `download_file`: "
                          "command download_file missing required key params"}, [], {}),
            ("a byte out of range", "download_file_by_binary", page_bytes("bad.bin", [0, 256]),
             starts_with("invalid args `params` for command `download_file_by_binary`: "
                         "invalid value: integer `256`, expected "), [], {}),
            ("a command of another name", "Download_File", address(ORIGIN + "/files/report.pdf", "x.pdf"),
             {"rejected": "command Download_File not found"}, [], {}),
        ]
        for name, command, args, outcome, notices, created in cases:
            with self.subTest(name):
                self.check_call(load, command, args, outcome, notices, created)

        with open(os.path.join(self.desktop.downloads, "report.pdf"), "rb") as f:
            self.assertEqual(f.read(), KEPT, "the file that was there before was changed")
        self.assertFalse(os.path.exists(os.path.join(self.desktop.home, "escape.txt")))
        # Only the host fetched the files, once per address download.
        self.assertEqual(len(self.site.requests_for("/files/report.pdf")), 4)
        self.assertEqual(len(self.site.requests_for("/files/missing.pdf")), 1)

        # The notice box as the page shows it, and that it goes again.
        first = self.site.run_step(load, "look", 0)
        self.assertEqual(first["html"], start)
        self.assertEqual(first["look"], {
            "position": "fixed", "bottom": "24px", "right": "28px", "zIndex": "999999", "height": "32px",
            "lineHeight": "32px", "color": "rgb(255, 255, 255)", "background": "rgba(0, 0, 0, 0.8)",
            "fontSize": "13px", "opacity": "1"})
        harness.wait_until(lambda: self.site.run_step(load, "look", 0)["present"] == 0, timeout=15,
                           what="the notices to go")
        self.assertGreaterEqual(self.site.run_step(load, "look", 0)["shownFor"], 3400)

    def test_frames_inside_the_page_cannot_download(self):
        self.site.pages["/"] = page_site.scripted_page(STEPS, FRAMES_BODY)
        load = self.start()
        answers = harness.wait_until(lambda: (lambda found: len(found) == 2 and found)(
            self.site.run_step(load, "frames")), what="the frames' answers")
        for origin in (FRAME_ORIGIN, ORIGIN):
            with self.subTest(origin):
                denied = {"success": False, "json": '"command access denied for a sub-frame of origin %s"' % origin}
                self.assertEqual(answers[origin], {"sees": "undefined",
                                                   "parentHost": "blocked" if origin == FRAME_ORIGIN else "object",
                                                   "address": denied, "bytes": denied})
        self.assertEqual(self.site.run_step(load, "allToasts"), [])
        self.assertEqual(self.downloads(), {})
        self.assertEqual(self.site.requests_for("/files/frame.pdf"), [])

    def test_page_bytes_are_saved_while_address_downloads_wait(self):
        load = self.start()
        start, success, _ = NOTICES["en"]
        count = 32
        binary = [(i * 37) & 255 for i in range(4096)]
        result = self.site.run_step(load, "stall", count, "quick.bin", binary, timeout=60)
        self.assertTrue(result["held"], "the site did not get all %d requests" % count)
        self.assertEqual(result["quick"], {"resolved": None})
        # The site still holds every address download: the byte call did not wait for them.
        self.assertEqual(self.site.stall_answered, 0)
        self.assertEqual(self.downloads(), {"quick.bin": bytes(binary)})

        self.site.release_stalled()
        outcomes = self.site.run_step(load, "stalled", timeout=60)
        self.assertEqual(outcomes, [{"resolved": None}] * count)
        # All of them chose stalled.bin before any had a file; creating each only where nothing is
        # gives every download a file of its own.
        files = self.downloads()
        del files["quick.bin"]
        self.assertEqual(sorted(files), sorted(["stalled.bin"] + ["stalled-%d.bin" % n for n in range(1, count)]))
        self.assertEqual(sorted(files.values()), sorted(b"stalled %d" % i for i in range(count)))
        toasts = self.site.run_step(load, "allToasts")
        self.assertEqual(collections.Counter(toasts), {start: count + 1, success: count + 1})

    def test_notices_follow_the_language(self):
        load = self.start(lang="zh_CN.UTF-8")
        start, success, failure = NOTICES["zh"]
        cases = [
            ("by address", "download_file", {"params": {"url": ORIGIN + "/files/report.pdf", "filename": "报告.pdf"}},
             {"resolved": None}, [start, success], {"报告.pdf": PDF}),
            ("page bytes", "download_file_by_binary", {"params": {"filename": "数据.bin", "binary": [1, 2]}},
             {"resolved": None}, [start, success], {"数据.bin": b"\x01\x02"}),
            # The rejection texts do not follow the language; only the notices do.
            ("a failure", "download_file", {"params": {"url": ORIGIN + "/files/missing.pdf", "filename": "m.pdf"}},
             {"rejected": "Network Error: HTTP status 404 Not Found"}, [start, failure], {}),
        ]
        for name, command, args, outcome, notices, created in cases:
            with self.subTest(name):
                self.check_call(load, command, args, outcome, notices, created)


if __name__ == "__main__":
    unittest.main(verbosity=2)
