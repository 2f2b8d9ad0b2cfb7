"""A loopback site that the page tests drive from outside: it serves pages and files, answers with
error statuses, holds chosen responses until the test lets them go, records every request, takes the
page's reports and hands each loaded page the steps the test asks it to run.

The page side is STEP_RUNNER (pages/step_runner.js): each document picks a load id, reports "ready"
with it once the program's own DOMContentLoaded handlers have run, and then asks /step for work
addressed to that load. A step names a function of the page's `steps` table; the page acknowledges it at
/step-taken, and its outcome comes back as the report "step-ID". Addressing steps to one load keeps
a step from going to a document that is on its way out (after a reload or a navigation); a step
that is not acknowledged is offered again."""

import collections
import itertools
import json
import threading
import time

import harness
import sites

STEP_RUNNER = harness.page_script("step_runner.js")


def scripted_page(steps_script, body="", title="Moxvale page test"):
    """An HTML page with the step runner and a `steps` table of its own."""
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>"
            "<style>html,body{margin:0;height:100%%;background:#f0f0f0}</style>"
            "<script>%s</script><script>%s</script></head><body>%s</body></html>"
            % (title, STEP_RUNNER, steps_script, body))


class Site(sites.Site):
    """The site on 127.0.0.1:port. `pages` maps a path to HTML text, `files` a path to (content
    type, bytes), `statuses` a path to (status, reason, HTML body). A GET of /stall?... is held until
    `release_stalled()` and then answered with "stalled " and its query's value of `i`; one of
    /slow?ms=N is answered "slow" after N milliseconds."""

    PROTOCOL = "HTTP/1.1"
    STALL_LIMIT = 50

    def __init__(self, port):
        super().__init__(port)
        self.files = {}
        self.statuses = {}
        self.steps = collections.defaultdict(collections.deque)
        self.step_ids = itertools.count(1)
        self.offered = {}
        self.taken = set()
        self.stalled = 0
        self.stall_answered = 0
        self.stall_gate = threading.Event()

    def stop(self):
        # Held requests are let go first, or the server's shutdown would wait for them.
        self.stall_gate.set()
        super().stop()

    def route(self, request, method, path, query, body):
        if path == "/step":
            step = self._next_step(query.get("load", ""))
            self.answer(request, 200, "application/json", json.dumps(step).encode())
        elif path == "/step-taken":
            with self.changed:
                self.taken.add(int(query.get("id", "0")))
                self.changed.notify_all()
            self.answer(request, 204, "text/plain", b"")
        elif path == "/stall":
            with self.changed:
                self.stalled += 1
                self.changed.notify_all()
            self.stall_gate.wait(self.STALL_LIMIT)
            with self.changed:
                self.stall_answered += 1
            self.answer(request, 200, "application/octet-stream", ("stalled " + query.get("i", "")).encode())
        elif path == "/slow":
            time.sleep(min(float(query.get("ms", "1000")), 10000) / 1000)
            self.answer(request, 200, "text/plain", b"slow")
        elif path == "/stalled":
            with self.changed:
                count = self.stalled
            self.answer(request, 200, "text/plain", str(count).encode())
        elif path in self.files:
            content_type, data = self.files[path]
            self.answer(request, 200, content_type, data)
        elif path in self.statuses:
            status, reason, page = self.statuses[path]
            self.answer(request, status, "text/html; charset=utf-8", page.encode(), reason=reason)
        else:
            return False
        return True

    def not_found(self, request):
        self.answer(request, 404, "text/html; charset=utf-8", b"<!DOCTYPE html><h1>Not Found</h1>", reason="Not Found")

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

    def wait_for_load(self, known=(), timeout=harness.DEFAULT_TIMEOUT):
        """The "ready" report of a document whose load id is not among `known`."""
        known = set(known)
        return self.first_report("ready", lambda v: v["load"] not in known, timeout)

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
        outcome = self.first_report("step-%d" % step_id, timeout=timeout)
        if "error" in outcome:
            raise AssertionError("step %s failed in the page: %s" % (name, outcome["error"]))
        return outcome["value"]


record_browser_launches = harness.register_recording_opener
read_lines = harness.read_lines
