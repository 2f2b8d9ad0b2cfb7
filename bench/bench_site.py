"""The benchmark's loopback site on the port compiled into bench/configs. `mode` chooses what "/"
serves: the start-up article, the download page or the blob page. "/loaded" marks the article's load
event with the time it arrived; "/report" takes the pages' reports; "/next" holds the download page
until the bench names its next body; "/body/N" serves the first N MiB of the body file with sendfile."""

import http.server
import json
import os
import queue
import threading
import time
import urllib.parse

import harness

# The port compiled into bench/configs/bench_app.json and bench_shell.json.
PORT = 47960
ORIGIN = "http://127.0.0.1:%d" % PORT
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
HELD_SECONDS = 600


def page_script(name):
    with open(os.path.join(PAGES, name)) as f:
        return f.read()


def article_page():
    """The start-up page: a short article with a style sheet, an inline image and a report from onload."""
    paragraphs = "".join(
        "<p>Paragraph %d. The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "
        "Sphinx of black quartz, judge my vow. How vexingly quick daft zebras jump.</p>" % i for i in range(60))
    cards = "".join("<div class=card><h3>Card %d</h3><p>Short text for a card.</p></div>" % i for i in range(12))
    return """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Moxvale bench</title>
<style>
body{margin:0;font:16px/1.5 sans-serif;color:#222;background:#fafafa}
header{background:#0a4d8c;color:#fff;padding:16px 32px}nav a{color:#fff;margin-right:16px}
main{max-width:900px;margin:0 auto;padding:24px}.grid{display:grid;grid-template-columns:repeat(3,1fr);gap:12px}
.card{background:#fff;border-radius:8px;box-shadow:0 1px 4px rgba(0,0,0,.2);padding:12px}
</style></head><body onload="fetch('/loaded',{cache:'no-store'})">
<header><svg width="32" height="32" viewBox="0 0 32 32"><circle cx="16" cy="16" r="14" fill="#ffb000"/></svg>
<nav><a href="#a">Home</a><a href="#b">News</a><a href="#c">About</a></nav></header>
<main><h1>Start-up benchmark</h1><div class=grid>%s</div>%s</main></body></html>""" % (cards, paragraphs)


def blob_page(size, as_data):
    """The blob figure's page for a file of `size` bytes, clicked as a blob or as a data address."""
    return harness.page("const BLOB_SIZE = %d;\nconst AS_DATA = %s;\n" % (size, "true" if as_data else "false")
                        + page_script("blob.js"), title="blob bench")


class BenchSite(harness.LoopbackSite):
    def __init__(self, body_file, blob_size):
        self.port = PORT
        self.mode = "startup"
        self.body_file = body_file
        self.lock = threading.Lock()
        self.loaded = []
        self.reports = []
        self.next_bodies = queue.Queue()
        self.pages = {
            "startup": article_page(),
            "download": harness.page(page_script("download.js"), title="download bench"),
            "blob": blob_page(blob_size, False),
        }
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                parsed = urllib.parse.urlsplit(self.path)
                if parsed.path == "/loaded":
                    with site.lock:
                        site.loaded.append(time.monotonic())
                    return self._answer(204, "text/plain", b"")
                if parsed.path == "/report":
                    query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
                    with site.lock:
                        site.reports.append((query.get("name", [""])[0], query.get("value", [""])[0], time.monotonic()))
                    return self._answer(204, "text/plain", b"")
                if parsed.path == "/next":
                    try:
                        answer = site.next_bodies.get(timeout=HELD_SECONDS)
                    except queue.Empty:
                        answer = "stop"
                    return self._answer(200, "text/plain", answer.encode())
                if parsed.path.startswith("/body/"):
                    return self._send_body(int(parsed.path[len("/body/"):]) * 1024 * 1024)
                if parsed.path == "/":
                    return self._answer(200, "text/html; charset=utf-8", site.pages[site.mode].encode())
                return self._answer(404, "text/plain", b"not found")

            def _answer(self, status, content_type, body):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def _send_body(self, size):
                if size > os.path.getsize(site.body_file):
                    return self._answer(404, "text/plain", b"no body of that size")
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(size))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.flush()
                with open(site.body_file, "rb") as f:
                    self.connection.sendfile(f, 0, size)

        self.server, self.thread = harness.serve_loopback(PORT, Handler)

    def stop(self):
        for _ in range(64):
            self.next_bodies.put("stop")
        super().stop()

    def reset(self, mode, page=None):
        """Serves the page of `mode` at "/" from now on (`page` in its place when given)."""
        with self.lock:
            self.mode = mode
            if page is not None:
                self.pages[mode] = page
            self.loaded.clear()
            self.reports.clear()

    def fetch_next(self, path):
        """Lets the download page fetch `path` next."""
        self.next_bodies.put(path)

    def loaded_after(self, start):
        with self.lock:
            later = [t for t in self.loaded if t >= start]
        return later[0] if later else None

    def first_report(self, name, timeout=120):
        """The first value reported under `name`, left in place."""
        def found():
            with self.lock:
                return [value for key, value, _ in self.reports if key == name]
        return json.loads(harness.wait_until(found, timeout, interval=0.01, what="report " + name)[0])

    def take_report(self, name, timeout=300):
        """(value, arrival time) of the oldest unread report under `name`, removed from the list."""
        def found():
            with self.lock:
                for index, (key, value, arrived) in enumerate(self.reports):
                    if key == name:
                        del self.reports[index]
                        return [(json.loads(value), arrived)]
            return None
        return harness.wait_until(found, timeout, interval=0.01, what="report " + name)[0]
