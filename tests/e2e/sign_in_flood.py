#!/usr/bin/python3
"""The sign-in listener of the real program under a flood of silent local connections, with the soft
and hard limit of open files at 1024 as a desktop session may give it: a download made during the
flood goes through, the program's descriptors stay far from the limit, and a genuine redirect sent
after the flood is answered at once and reaches the page. Also: the program raises its soft limit of
open files to the hard one.

    sign_in_flood.py PATH_TO_PROGRAM [unittest arguments]

The program is built with the start address http://127.0.0.1:47817/ and the sign-in commands and
page commands granted to that origin (configs/sign_in_app.json, configs/sign_in_shell.json)."""

import os
import subprocess
import sys
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import page_site  # noqa: E402
import sites  # noqa: E402

PROGRAM = sys.argv.pop(1)
PORT = 47817
ORIGIN = "http://127.0.0.1:%d" % PORT
FLOOD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "connection_flood.py")
LIMIT = 1024
# The flood lasts twice this; the request deadline is 10 s.
HALF_FLOOD = 10

STEPS = r"""
window.addEventListener("moxvale-sign-in-redirect", (event) => report("redirect", event.detail.url));
const steps = {
    signIn() {
        return window.moxvaleHost.invoke("plugin:sign-in|start", {});
    },
    download(url, filename) {
        return settle(window.moxvaleHost.invoke("download_file", { params: { url, filename } }));
    },
};
"""

FILE = bytes(range(256)) * 64


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def soft_and_hard_open_files(pid):
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return int(soft), int(hard)
    raise AssertionError("no open-file limit in /proc/%d/limits" % pid)


class Flood:
    """connection_flood.py against `port`; `made` is the number of connections it has made so far."""

    def __init__(self, port):
        self.made = 0
        self.process = subprocess.Popen(["/usr/bin/python3", FLOOD, str(port)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
        threading.Thread(target=self._count, daemon=True).start()

    def _count(self):
        for line in self.process.stdout:
            self.made = int(line)

    def end(self):
        """Ends the flood and gives the moment its last connection was closed."""
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        return time.monotonic()

    def stop(self):
        harness.end_process_group(self.process)
        for stream in (self.process.stdin, self.process.stdout):
            if not stream.closed:
                stream.close()


class SignInFlood(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.site = page_site.Site(PORT).start()
        self.addCleanup(self.site.stop)
        self.site.pages["/"] = page_site.scripted_page(STEPS)
        self.site.files["/files/during-flood.bin"] = ("application/octet-stream", FILE)

    def start(self, limit):
        program = harness.Program(self.desktop, ["prlimit", "--nofile=" + limit, PROGRAM])
        self.addCleanup(program.stop)
        load = self.site.wait_for_load()["load"]
        pid = harness.wait_until(program._program_pid, what="the program's process")
        return program, load, pid

    def test_redirect_after_a_flood_of_silent_connections_is_answered_and_delivered(self):
        program, load, pid = self.start("%d" % LIMIT)
        self.assertEqual(soft_and_hard_open_files(pid), (LIMIT, LIMIT))
        port = self.site.run_step(load, "signIn")
        flood = Flood(port)
        self.addCleanup(flood.stop)
        began = time.monotonic()
        most = [0]

        def flooding_for(seconds):
            most[0] = max(most[0], open_descriptors(pid))
            return time.monotonic() - began >= seconds

        # Past the request deadline, the connections a listener holds are at their most; a program
        # that holds them all is at its limit sooner.
        harness.wait_until(lambda: flooding_for(HALF_FLOOD) or most[0] >= LIMIT - 8, timeout=60, interval=0.05,
                           what="the flood to reach its height")
        # The rest of the program works meanwhile: a download needs descriptors of its own.
        outcome = self.site.run_step(load, "download", ORIGIN + "/files/during-flood.bin", "during-flood.bin")
        self.assertEqual(outcome, {"resolved": None})
        self.assertEqual(sites.folder_files(self.desktop.downloads, regular_only=True),
                         {"during-flood.bin": FILE})
        harness.wait_until(lambda: flooding_for(2 * HALF_FLOOD), timeout=60, interval=0.05, what="the flood's end")
        self.assertGreater(flood.made, 2 * LIMIT)
        made = flood.made
        ended = flood.end()

        target = "/done?code=after-flood&state=s"
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, target), timeout=10) as answer:
                status, body = answer.status, answer.read()
        except OSError as error:
            self.fail("no answer %.1f s after a flood of %d connections: %s" % (time.monotonic() - ended, made, error))
        answered_after = time.monotonic() - ended
        sys.stderr.write("flood of %d connections; most descriptors held %d; redirect answered %.3f s after it\n"
                         % (made, most[0], answered_after))
        self.assertEqual(status, 200)
        self.assertIn(b"You may close this window", body)
        self.assertLess(answered_after, 2.0)
        self.assertEqual(self.site.latest_report("redirect"), "http://127.0.0.1:%d%s" % (port, target))
        self.assertLess(most[0], LIMIT // 2, "descriptors held during the flood")
        self.desktop.close(self.desktop.wait_for_window())
        self.assertEqual(program.wait(), 0, program.stderr_text)

    def test_soft_limit_of_open_files_is_raised_to_the_hard_one(self):
        program, _, pid = self.start("%d:%d" % (LIMIT, 4 * LIMIT))
        self.assertEqual(soft_and_hard_open_files(pid), (4 * LIMIT, 4 * LIMIT))
        self.desktop.close(self.desktop.wait_for_window())
        self.assertEqual(program.wait(), 0, program.stderr_text)


if __name__ == "__main__":
    unittest.main()
