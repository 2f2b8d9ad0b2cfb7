#!/usr/bin/python3
"""The sign-in redirect listener end to end, on shell_probe: a window on a test site of
127.0.0.1:47815 that may use the sign-in commands, a foreign site on 127.0.0.1:47816 that may not, and
local clients that try to hold the listener.

    sign_in_listener.py PATH_TO_SHELL_PROBE [unittest arguments]"""

import os
import socket
import sys
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sites  # noqa: E402

PROBE = sys.argv.pop(1)
PORT = 47815
FOREIGN_PORT = 47816

LISTEN = "addEventListener('moxvale-sign-in-redirect', function (e) { report('redirect', e.detail.url); });"
START = """
document.addEventListener('DOMContentLoaded', function () {
    moxvaleHost.invoke('plugin:sign-in|start', {}).then(function (port) { report('port', port); },
        function (error) { report('failed', error); });
});
"""


def redirect(port, target):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, target), timeout=30) as answer:
        return answer.status, answer.read()


def _accepts(port):
    # A bare connection, without a request, so a listener that is still open is not used up.
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return True
    except OSError:
        return False


class SlowClient:
    """A local client that connects to the listener and then sends `head` one byte per `pause`
    seconds (nothing at all when empty), noting when the listener ends the connection."""

    def __init__(self, port, head=b"", pause=8.0):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.socket.settimeout(None)
        self.ended_at = None
        self.stopping = threading.Event()
        threading.Thread(target=self._watch, daemon=True).start()
        if head:
            threading.Thread(target=self._trickle, args=(head, pause), daemon=True).start()

    def _watch(self):
        try:
            while self.socket.recv(4096):
                pass
        except OSError:
            pass
        self.ended_at = time.monotonic()

    def _trickle(self, head, pause):
        for byte in head:
            if self.ended_at is not None:
                return
            try:
                self.socket.send(bytes([byte]))
            except OSError:
                return
            if self.stopping.wait(pause):
                return

    def close(self):
        self.stopping.set()
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()


class SignInListener(unittest.TestCase):
    def setUp(self):
        self.desktop = harness.Desktop().start()
        self.addCleanup(self.desktop.stop)
        self.site = sites.OpenSite(PORT, {}).start()
        self.addCleanup(self.site.stop)
        self.foreign = sites.OpenSite(FOREIGN_PORT, {}).start()
        self.addCleanup(self.foreign.stop)
        self.data_dir = os.path.join(self.desktop.data_home, "Probe")

    def start(self, *options):
        command = [PROBE, "--url", self.site.origin + "/", "--width", "640", "--height", "480",
                   "--data-dir", self.data_dir, "--allow-origin", "127.0.0.1:%d" % PORT] + list(options)
        program = harness.Program(self.desktop, command)
        self.addCleanup(program.stop)
        return program

    def close_and_wait(self, program):
        self.desktop.close(self.desktop.wait_for_window())
        self.assertEqual(program.wait(), 0, program.stderr_text)

    def test_redirect_reaches_the_page_once(self):
        # The page is ready once the host has answered it a call: the host answers only a document it has
        # seen committed, and a redirect that comes before that is dropped.
        self.site.pages["/"] = harness.page(
            LISTEN + "moxvaleHost.currentWindow().isFullscreen().then(function () { report('ready', 1); });")
        program = self.start("--sign-in")
        line = program.wait_for_line(lambda line: line.startswith("sign-in "))
        self.assertRegex(line, r"^sign-in port \d+$")
        port = int(line.split()[-1])
        self.site.latest_report("ready")
        # Quotes, a backslash and a closing script tag in the address reach the page unchanged.
        target = "/done?code=abc%20x&state=\"'\\</script>"
        status, body = redirect(port, target)
        self.assertEqual(status, 200)
        self.assertIn(b"You may close this window", body)
        self.assertEqual(self.site.latest_report("redirect"), "http://127.0.0.1:%d%s" % (port, target))
        # One redirect only: the port is closed afterwards.
        harness.wait_until(lambda: not _accepts(port), timeout=10, what="the listener to close")
        self.close_and_wait(program)

    def test_listener_started_and_cancelled_by_the_page(self):
        self.site.pages["/"] = harness.page("""
document.addEventListener('DOMContentLoaded', function () {
    moxvaleHost.invoke('plugin:sign-in|start', {}).then(function (port) {
        report('port', port);
        return moxvaleHost.invoke('plugin:sign-in|cancel', {port: port});
    }).then(function (answer) { report('cancelled', answer); }, function (error) { report('failed', error); });
    moxvaleHost.invoke('plugin:sign-in|cancel', {port: 'x'}).catch(function (error) { report('refused', error); });
});
""")
        program = self.start()
        port = int(self.site.latest_report("port"))
        self.assertEqual(self.site.latest_report("cancelled"), "null")
        self.assertEqual(self.site.latest_report("refused"),
                         "invalid args `port` for command `cancel`: expected a port number")
        harness.wait_until(lambda: not _accepts(port), timeout=10, what="the listener to close")
        self.close_and_wait(program)

    def test_foreign_page_shown_after_start_gets_no_code(self):
        # The granted page starts the listener and leaves for a foreign page that waits for the
        # redirect; once told, the foreign page goes back, and the granted page signs in again.
        self.site.pages["/"] = harness.page(START + """
document.addEventListener('DOMContentLoaded', function () {
    setTimeout(function () { location.href = 'http://127.0.0.1:%d/trap'; }, 300);
});
""" % FOREIGN_PORT)
        self.foreign.pages["/trap"] = harness.page(LISTEN + """
report('ready', 1);
setInterval(function () {
    fetch('/go', {cache: 'no-store'}).then(function (answer) {
        if (answer.ok) location.href = 'http://127.0.0.1:%d/again';
    });
}, 200);
""" % PORT)
        self.site.pages["/again"] = harness.page(LISTEN + START)
        program = self.start()
        first = int(self.site.latest_report("port"))
        self.foreign.latest_report("ready")
        status, body = redirect(first, "/done?code=secret-1&state=s")
        self.assertEqual(status, 200)
        self.assertIn(b"You may close this window", body)
        harness.wait_until(lambda: not _accepts(first), timeout=10, what="the listener to close")

        self.foreign.pages["/go"] = "go"
        second = int(self.site.latest_report("port", matching=lambda value: int(value) != first))
        status, _ = redirect(second, "/done?code=secret-2")
        self.assertEqual(status, 200)
        self.assertEqual(self.site.latest_report("redirect"), "http://127.0.0.1:%d/done?code=secret-2" % second)
        self.assertEqual(self.foreign.report_values("redirect"), [])
        self.assertEqual(self.site.report_values("redirect"), ["http://127.0.0.1:%d/done?code=secret-2" % second])
        self.close_and_wait(program)

    def test_slow_and_silent_clients_do_not_hold_the_listener(self):
        self.site.pages["/"] = harness.page(LISTEN + START)
        program = self.start()
        port = int(self.site.latest_report("port"))
        host = ("Host: 127.0.0.1:%d\r\n" % port).encode()
        slow = [SlowClient(port) for _ in range(6)]
        slow.append(SlowClient(port, b"GET /held?code=x HTTP/1.1\r\n" + host + b"\r\n", pause=8.0))
        for client in slow:
            self.addCleanup(client.close)

        status, body = redirect(port, "/done?code=real")
        answered_at = time.monotonic()
        self.assertEqual(status, 200)
        self.assertIn(b"You may close this window", body)
        self.assertEqual(self.site.latest_report("redirect"), "http://127.0.0.1:%d/done?code=real" % port)
        # The redirect was answered while every slow client was still connected; the listener
        # then ends them all and closes.
        harness.wait_until(lambda: all(client.ended_at is not None for client in slow), timeout=30,
                           what="the slow clients to be ended")
        for client in slow:
            self.assertGreaterEqual(client.ended_at, answered_at - 0.5)
        harness.wait_until(lambda: not _accepts(port), timeout=10, what="the listener to close")
        self.assertEqual(self.site.report_values("redirect"), ["http://127.0.0.1:%d/done?code=real" % port])
        self.close_and_wait(program)


if __name__ == "__main__":
    unittest.main()
