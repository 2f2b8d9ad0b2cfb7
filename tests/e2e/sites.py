"""The base of every end-to-end test site: a loopback server that records each request, serves the
pages it is given and takes the page's reports, with bounded waits for them.

A page reports a fact either as GET /report?name=N&value=V (the value a text) or as POST /report
with the JSON {name, value}. A site with more to serve answers those paths in `route`; what it does
not answer there is a page of `pages` or else not found."""

import errno
import http.server
import json
import os
import stat
import threading
import time
import urllib.parse

import harness


class Site(harness.LoopbackSite):
    """A test site on 127.0.0.1:port. `pages` maps a path to an HTML text; every request is recorded
    in `requests` as {method, path, headers}, every report in `reports` as (name, value).

    `changed` is notified whenever a request or report comes in, and `lock` (its lock) guards what
    the handler threads share with the test."""

    # What the server speaks, and the headers every answer carries besides its type, length and
    # Cache-Control: no-store.
    PROTOCOL = "HTTP/1.0"
    HEADERS = ()

    def __init__(self, port, pages=None):
        self.port = port
        self.pages = dict(pages or {})
        # Reentrant, so that a predicate given to wait_for may read the site through its methods.
        self.lock = threading.RLock()
        self.changed = threading.Condition(self.lock)
        self.requests = []
        self.reports = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = site.PROTOCOL

            def log_message(self, *args):
                pass

            def do_GET(self):
                site._serve(self, "GET")

            def do_POST(self):
                site._serve(self, "POST")

        self.server, self.thread = harness.serve_loopback(port, Handler)

    def _serve(self, request, method):
        parsed = urllib.parse.urlsplit(request.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(parsed.query, keep_blank_values=True).items()}
        length = int(request.headers.get("Content-Length") or 0)
        body = request.rfile.read(length) if length else b""
        with self.changed:
            self.requests.append({"method": method, "path": request.path, "headers": dict(request.headers.items())})
            self.changed.notify_all()
        if parsed.path == "/report":
            if method == "POST":
                message = json.loads(body.decode())
                report = (message["name"], message["value"])
            else:
                report = (query.get("name", ""), query.get("value", ""))
            with self.changed:
                self.reports.append(report)
                self.changed.notify_all()
            self.answer(request, 204, "text/plain", b"")
        elif self.route(request, method, parsed.path, query, body):
            pass
        elif parsed.path in self.pages:
            self.answer(request, 200, "text/html; charset=utf-8", self.pages[parsed.path].encode())
        else:
            self.not_found(request)

    def route(self, request, method, path, query, body):
        """Answers a path of the site's own and gives True; a site with no such paths gives False.
        `query` maps each name of the query to its first value."""
        return False

    def not_found(self, request):
        self.answer(request, 404, "text/plain", b"not found")

    def answer(self, request, status, content_type, body, headers=(), reason=None):
        # A client that has gone (a page that navigated away, a program that ended) is no fault of the site.
        try:
            request.send_response(status, reason)
            request.send_header("Content-Type", content_type)
            request.send_header("Content-Length", str(len(body)))
            request.send_header("Cache-Control", "no-store")
            for name, value in tuple(self.HEADERS) + tuple(headers):
                request.send_header(name, value)
            request.end_headers()
            request.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def wait_for(self, predicate, timeout=harness.DEFAULT_TIMEOUT, what="the site"):
        """Waits under the site's lock until `predicate()` gives something true, and returns it."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                value = predicate()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise harness.WaitTimeout("timed out after %ss waiting for %s" % (timeout, what))
                self.changed.wait(min(left, 0.5))

    def report_values(self, name):
        with self.lock:
            return [value for key, value in self.reports if key == name]

    def first_report(self, name, matching=None, timeout=harness.DEFAULT_TIMEOUT):
        """The first value reported under `name` (that satisfies `matching`, when given); waits for one."""
        return self._wait_for_report(name, matching, timeout, first=True)

    def latest_report(self, name, matching=None, timeout=harness.DEFAULT_TIMEOUT):
        """The latest value reported under `name` (that satisfies `matching`, when given) by the time
        there is one; waits for one."""
        return self._wait_for_report(name, matching, timeout, first=False)

    def _wait_for_report(self, name, matching, timeout, first):
        def found():
            values = [value for key, value in self.reports if key == name and (matching is None or matching(value))]
            if not values:
                return None
            return [values[0] if first else values[-1]]

        return self.wait_for(found, timeout, "report " + name)[0]

    def requests_for(self, path):
        with self.lock:
            return [r for r in self.requests if urllib.parse.urlsplit(r["path"]).path == path]

    def clear(self):
        with self.lock:
            self.requests.clear()
            self.reports.clear()


class OpenSite(Site):
    """A site whose answers a page of any origin may read."""

    HEADERS = (("Access-Control-Allow-Origin", "*"),)


def folder_files(folder, regular_only=False):
    """A folder's entries by name: a regular file's content (bytes), "<link to TARGET>" for a link,
    "<folder>" for a folder, "<special>" for anything else; with `regular_only`, the regular files
    alone. An entry that goes while the folder is read (a download's working file) is left out."""
    found = {}
    for name in sorted(os.listdir(folder)):
        try:
            entry = _folder_entry(os.path.join(folder, name))
        except FileNotFoundError:
            continue
        if isinstance(entry, bytes) or not regular_only:
            found[name] = entry
    return found


def _folder_entry(path):
    kind = stat.S_IFMT(os.lstat(path).st_mode)
    if kind == stat.S_IFREG:
        try:
            descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
        except OSError as error:
            if error.errno != errno.ELOOP:
                raise
            # A link put at the name since it was looked at is not followed.
            return "<link to %s>" % os.readlink(path)
        with os.fdopen(descriptor, "rb") as f:
            return f.read()
    if kind == stat.S_IFLNK:
        return "<link to %s>" % os.readlink(path)
    if kind == stat.S_IFDIR:
        return "<folder>"
    return "<special>"
