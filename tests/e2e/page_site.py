"""A loopback site that the page tests drive from outside: it serves pages and files, answers with
error statuses, holds chosen responses until the test lets them go, records every request, takes the
page's reports and hands each loaded page the steps the test asks it to run.

The page side is STEP_RUNNER: each document picks a load id, reports "ready" with it once the
program's own DOMContentLoaded handlers have run, and then asks /step for work addressed to that
load. A step names a function of the page's `steps` table; the page acknowledges it at
/step-taken, and its outcome comes back as the report "step-ID". Addressing steps to one load keeps
a step from going to a document that is on its way out (after a reload or a navigation); a step
that is not acknowledged is offered again."""

import collections
import http.server
import itertools
import json
import os
import threading
import time
import urllib.parse

import harness

STEP_RUNNER = r"""
const testLoad = Math.random().toString(36).slice(2) + Date.now().toString(36);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));

// Settles within a few seconds even when the load is cancelled and its promise never settles.
function report(name, value) {
    const sent = fetch("/report", { method: "POST", cache: "no-store", keepalive: true,
        body: JSON.stringify({ name, value: value === undefined ? null : value }) }).catch(() => {});
    return Promise.race([sent, sleep(4000)]);
}

async function until(test, timeout) {
    const deadline = performance.now() + timeout;
    for (;;) {
        if (await test())
            return true;
        if (performance.now() > deadline)
            return false;
        await sleep(50);
    }
}

// Every toast box the page is shown, as it looked when it came and when it went. The boxes last a few
// seconds only, so they are recorded as they come rather than looked for later.
const toasts = [];
function watchToasts() {
    new MutationObserver((changes) => {
        for (const change of changes) {
            for (const node of change.addedNodes) {
                if (!(node instanceof HTMLDivElement) || node.id === "vexa-top-dom")
                    continue;
                const look = getComputedStyle(node);
                toasts.push({ node, text: node.textContent, html: node.innerHTML, added: performance.now(),
                    removed: null, look: { position: look.position, bottom: look.bottom, right: look.right,
                        zIndex: look.zIndex, height: look.height, lineHeight: look.lineHeight, color: look.color,
                        background: look.backgroundColor, fontSize: look.fontSize, opacity: look.opacity } });
            }
            for (const node of change.removedNodes) {
                const toast = toasts.find((t) => t.node === node && t.removed === null);
                if (toast)
                    toast.removed = performance.now();
            }
        }
    }).observe(document.body, { childList: true });
}

function toastTexts(from) {
    return toasts.slice(from).map((t) => t.text);
}

// A step is taken once it is acknowledged: the page may lose the answer that carried it (a navigation
// that turns into a download cancels the page's loads, and some of them then never settle), and the
// site then offers it again.
const startedSteps = new Set();
async function runSteps() {
    for (;;) {
        let step = null;
        const abort = new AbortController();
        const timer = setTimeout(() => abort.abort(), 4000);
        try {
            const answer = await fetch("/step?load=" + testLoad, { cache: "no-store", signal: abort.signal });
            step = await answer.json();
            if (step) {
                await fetch("/step-taken?id=" + step.id, { method: "POST", cache: "no-store",
                    signal: abort.signal });
            }
        } catch (error) {
            await sleep(200);
            continue;
        } finally {
            clearTimeout(timer);
        }
        if (!step || startedSteps.has(step.id))
            continue;
        startedSteps.add(step.id);
        let outcome;
        try {
            outcome = { value: await steps[step.name](...step.args) };
        } catch (error) {
            outcome = { error: String(error) };
        }
        await report("step-" + step.id, outcome);
    }
}

// Registered by a script of the page, so it runs after the program's own listeners.
document.addEventListener("DOMContentLoaded", () => {
    watchToasts();
    report("ready", { load: testLoad, address: location.href, host: typeof window.moxvaleHost,
        zoom: document.documentElement.style.zoom, stored: localStorage.getItem("htmlZoom") });
    runSteps();
});
"""


def scripted_page(steps_script, body="", title="Moxvale page test"):
    """An HTML page with the step runner and a `steps` table of its own."""
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>"
            "<style>html,body{margin:0;height:100%%;background:#f0f0f0}</style>"
            "<script>%s</script><script>%s</script></head><body>%s</body></html>"
            % (title, STEP_RUNNER, steps_script, body))


class SiteTimeout(AssertionError):
    pass


class Site(harness.LoopbackSite):
    """The site on 127.0.0.1:port. `pages` maps a path to HTML text, `files` a path to (content
    type, bytes), `statuses` a path to (status, reason, HTML body). A GET of /stall?... is held until
    `release_stalled()` and then answered with "stalled " and its query's value of `i`; one of
    /slow?ms=N is answered "slow" after N milliseconds."""

    STALL_LIMIT = 50

    def __init__(self, port):
        self.port = port
        self.pages = {}
        self.files = {}
        self.statuses = {}
        self.changed = threading.Condition()
        self.requests = []
        self.reports = []
        self.steps = collections.defaultdict(collections.deque)
        self.step_ids = itertools.count(1)
        self.offered = {}
        self.taken = set()
        self.stalled = 0
        self.stall_answered = 0
        self.stall_gate = threading.Event()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                site._serve(self, "GET")

            def do_POST(self):
                site._serve(self, "POST")

        self.server, self.thread = harness.serve_loopback(port, Handler)

    def stop(self):
        # Held requests are let go first, or the server's shutdown would wait for them.
        self.stall_gate.set()
        super().stop()

    def _serve(self, request, method):
        parsed = urllib.parse.urlsplit(request.path)
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        length = int(request.headers.get("Content-Length") or 0)
        body = request.rfile.read(length) if length else b""
        with self.changed:
            self.requests.append({"method": method, "path": request.path, "headers": dict(request.headers.items())})
            self.changed.notify_all()

        if parsed.path == "/report" and method == "POST":
            message = json.loads(body.decode())
            with self.changed:
                self.reports.append((message["name"], message["value"]))
                self.changed.notify_all()
            self._answer(request, 204, "text/plain", b"")
        elif parsed.path == "/step":
            step = self._next_step(query.get("load", [""])[0])
            self._answer(request, 200, "application/json", json.dumps(step).encode())
        elif parsed.path == "/step-taken":
            with self.changed:
                self.taken.add(int(query.get("id", ["0"])[0]))
                self.changed.notify_all()
            self._answer(request, 204, "text/plain", b"")
        elif parsed.path == "/stall":
            with self.changed:
                self.stalled += 1
                self.changed.notify_all()
            self.stall_gate.wait(self.STALL_LIMIT)
            with self.changed:
                self.stall_answered += 1
            self._answer(request, 200, "application/octet-stream", ("stalled " + query.get("i", [""])[0]).encode())
        elif parsed.path == "/slow":
            time.sleep(min(float(query.get("ms", ["1000"])[0]), 10000) / 1000)
            self._answer(request, 200, "text/plain", b"slow")
        elif parsed.path == "/stalled":
            with self.changed:
                count = self.stalled
            self._answer(request, 200, "text/plain", str(count).encode())
        elif parsed.path in self.files:
            content_type, data = self.files[parsed.path]
            self._answer(request, 200, content_type, data)
        elif parsed.path in self.statuses:
            status, reason, page = self.statuses[parsed.path]
            self._answer(request, status, "text/html; charset=utf-8", page.encode(), reason)
        elif parsed.path in self.pages:
            self._answer(request, 200, "text/html; charset=utf-8", self.pages[parsed.path].encode())
        else:
            self._answer(request, 404, "text/html; charset=utf-8", b"<!DOCTYPE html><h1>Not Found</h1>", "Not Found")

    @staticmethod
    def _answer(request, status, content_type, data, reason=None):
        try:
            request.send_response(status, reason)
            request.send_header("Content-Type", content_type)
            request.send_header("Content-Length", str(len(data)))
            request.send_header("Cache-Control", "no-store")
            request.end_headers()
            request.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def _next_step(self, load):
        """The first step for `load` that the page has not taken and that was not handed out in the
        last second; waits up to a second for one."""
        deadline = time.monotonic() + 1
        with self.changed:
            while True:
                queue = self.steps[load]
                while queue and queue[0]["id"] in self.taken:
                    queue.popleft()
                now = time.monotonic()
                for step in queue:
                    if step["id"] not in self.taken and now - self.offered.get(step["id"], -10) > 1:
                        self.offered[step["id"]] = now
                        return step
                left = deadline - now
                if left <= 0:
                    return None
                self.changed.wait(min(left, 0.25))

    def release_stalled(self):
        self.stall_gate.set()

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
                    raise SiteTimeout("timed out after %ss waiting for %s" % (timeout, what))
                self.changed.wait(min(left, 0.5))

    def report_values(self, name):
        with self.changed:
            return [value for key, value in self.reports if key == name]

    def wait_for_report(self, name, matching=None, timeout=harness.DEFAULT_TIMEOUT):
        """The first value reported under `name` that satisfies `matching`, when given."""

        def found():
            for key, value in self.reports:
                if key == name and (matching is None or matching(value)):
                    return [value]
            return None

        return self.wait_for(found, timeout, "report " + name)[0]

    def wait_for_load(self, known=(), timeout=harness.DEFAULT_TIMEOUT):
        """The "ready" report of a document whose load id is not among `known`."""
        known = set(known)
        return self.wait_for_report("ready", lambda v: v["load"] not in known, timeout)

    def loads(self):
        return [value["load"] for value in self.report_values("ready")]

    def queue_step(self, load, name, *args):
        """Hands steps[name](*args) to the document `load` without waiting for it (for a step that
        leaves the document); gives the step's id."""
        with self.changed:
            step_id = next(self.step_ids)
            self.steps[load].append({"id": step_id, "name": name, "args": list(args)})
            self.changed.notify_all()
        return step_id

    def run_step(self, load, name, *args, timeout=harness.DEFAULT_TIMEOUT):
        """Runs steps[name](*args) in the document `load` and gives its value; a step that throws
        fails the test with the page's error text."""
        step_id = self.queue_step(load, name, *args)
        outcome = self.wait_for_report("step-%d" % step_id, timeout=timeout)
        if "error" in outcome:
            raise AssertionError("step %s failed in the page: %s" % (name, outcome["error"]))
        return outcome["value"]

    def requests_for(self, path):
        with self.changed:
            return [r for r in self.requests if urllib.parse.urlsplit(r["path"]).path == path]


def folder_files(folder):
    """{name: bytes} of the regular files in a folder."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


record_browser_launches = harness.register_recording_opener
read_lines = harness.read_lines
