"""What the hostile-input and fault tests share: the real program built with the start address
http://127.0.0.1:47871/ and command access for that origin (configs/hostile_app.json,
configs/hostile_shell.json), a loopback site that serves it pages, files and broken responses, and a
page that runs the JavaScript jobs the test hands it and posts back their results.

The page side is JOB_RUNNER (pages/report_helpers.js and pages/job_runner.js): it asks /job for work, runs a job whose id it has not run yet (kept in
session storage, so a page that navigates away and comes back does not run it twice) as the body of
an async function of (host, settle, sleep), and posts {id, result} as the report "job". Jobs may use
call(command, args), which gives a command's outcome with the notices it showed."""

import hashlib
import json
import os
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sites  # noqa: E402

PORT = 47871
OTHER_PORT = 47872
ORIGIN = "http://127.0.0.1:%d" % PORT
OTHER_ORIGIN = "http://127.0.0.1:%d" % OTHER_PORT

# report(), settle() and sleep(); the job runner on top of them.
REPORT_HELPERS = harness.page_script("report_helpers.js")
JOB_RUNNER = REPORT_HELPERS + harness.page_script("job_runner.js")


def page(script="", body=""):
    """A page that runs the test's jobs, with a script of its own."""
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>hostile</title>"
            "<script>%s</script><script>%s</script></head><body>%s</body></html>" % (JOB_RUNNER, script, body))


def plain_page(script):
    """A page with report(), settle() and sleep() and a script of its own, that runs no jobs."""
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>hostile</title>"
            "<script>%s</script><script>%s</script></head><body></body></html>" % (REPORT_HELPERS, script))


def pattern(size):
    """size bytes of a pattern that is not periodic in any small power of two."""
    block = bytes((i * 31 + 7) & 255 for i in range(251))
    whole, rest = divmod(size, len(block))
    return block * whole + block[:rest]


class Site(sites.Site):
    """A site on 127.0.0.1:port. `pages` maps a path to HTML. Besides the pages it serves:

    /job                    the current job as JSON ({id, source}), or null
    /file?id=N              the text "served-N"
    /bytes?size=N           N bytes of pattern() (as an attachment to be saved as NAME with &name=NAME)
    /status?code=N          status N with an HTML error page
    /cut?length=L&send=S    a Content-Length of L, then S bytes, then the connection is closed (as an
                            attachment to be saved as NAME with &name=NAME)
    /reset                  the connection is closed without an answer
    /redirect?to=ADDRESS    302 to ADDRESS
    /attachment?name=NAME   the text "attached NAME" (or &body=TEXT), to be saved as NAME
    /loop                   302 to itself
    /slow?ms=N&to=ADDRESS   302 to ADDRESS after N ms: a navigation that stays provisional that long

    Any POST but one to /report is answered with an empty 204."""

    def __init__(self, port, pages=None):
        super().__init__(port, pages)
        self.job = None

    def route(self, request, method, path, query, body):
        if method == "POST":
            self.answer(request, 204, "text/plain", b"")
        elif path == "/job":
            with self.lock:
                job = self.job
            self.answer(request, 200, "application/json", json.dumps(job).encode())
        elif path == "/file":
            self.answer(request, 200, "application/octet-stream", ("served-" + query["id"]).encode())
        elif path == "/bytes":
            self.answer(request, 200, "application/octet-stream", pattern(int(query["size"])),
                        headers=attachment_headers(query))
        elif path == "/status":
            self.answer(request, int(query["code"]), "text/html", b"<html><body>error page</body></html>")
        elif path == "/cut":
            request.send_response(200)
            request.send_header("Content-Type", "application/octet-stream")
            request.send_header("Content-Length", query["length"])
            for name, value in attachment_headers(query):
                request.send_header(name, value)
            request.end_headers()
            request.wfile.write(pattern(int(query["send"])))
            request.wfile.flush()
            request.close_connection = True
        elif path == "/reset":
            request.close_connection = True
        elif path == "/redirect":
            self.answer(request, 302, "text/plain", b"", headers=[("Location", query["to"])])
        elif path == "/slow":
            time.sleep(int(query["ms"]) / 1000)
            self.answer(request, 302, "text/plain", b"", headers=[("Location", query["to"])])
        elif path == "/loop":
            self.answer(request, 302, "text/plain", b"", headers=[("Location", "/loop")])
        elif path == "/attachment":
            body = query.get("body", "attached " + query["name"])
            self.answer(request, 200, "application/octet-stream", body.encode(), headers=attachment_headers(query))
        else:
            return False
        return True


def attachment_headers(query):
    """The Content-Disposition that saves an answer as the query's `name`, when it has one."""
    if "name" not in query:
        return []
    return [("Content-Disposition", "attachment; filename=\"%s\"" % query["name"])]


# Folders of the test home that the program and the web engine keep their own data in.
PROGRAM_FOLDERS = (".cache", os.path.join(".local", "share", "Moxvale"),
                   os.path.join(".local", "share", "com.vexa.411dda"), "runtime", "Downloads")


def home_snapshot(home):
    """Every entry of the home outside the program's own folders: relative path to (kind, size,
    modification time, content digest for files)."""
    entries = {}
    skipped = {os.path.join(home, folder) for folder in PROGRAM_FOLDERS}
    for root, folders, files in os.walk(home):
        folders[:] = [f for f in folders if os.path.join(root, f) not in skipped]
        for name in folders + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            digest = None
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            entries[os.path.relpath(path, home)] = (stat.S_IFMT(info.st_mode), info.st_size, info.st_mtime_ns, digest)
    return entries


def clear_folder(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            subprocess.run(["rm", "-rf", "--one-file-system", path], check=True)
        else:
            os.unlink(path)


class ProgramTest(unittest.TestCase):
    """One desktop for the whole class, with the site on PORT serving `PAGES` and the site on
    OTHER_PORT serving `OTHER_PAGES`, and one program for the class, or a new one for each test when
    `PROGRAM_PER_TEST` is set."""

    PROGRAM = None
    PAGES = {}
    OTHER_PAGES = {}
    PROGRAM_PER_TEST = False

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop().start()
        cls.addClassCleanup(cls.desktop.stop)
        cls.downloads = cls.desktop.downloads
        cls.site = Site(PORT, dict({"/": page()}, **cls.PAGES)).start()
        cls.addClassCleanup(cls.site.stop)
        cls.other = Site(OTHER_PORT, cls.OTHER_PAGES).start()
        cls.addClassCleanup(cls.other.stop)
        cls.opened = harness.register_recording_opener(cls.desktop)
        cls.job_ids = iter(range(1, 1 << 30))
        if not cls.PROGRAM_PER_TEST:
            cls.program = cls.start_program()
            cls.addClassCleanup(cls.program.stop)

    @classmethod
    def start_program(cls):
        # A new program's page remembers no job it ran, so the last one must not be offered again.
        with cls.site.lock:
            cls.site.job = None
        ready = len(cls.site.report_values("ready"))
        program = harness.Program(cls.desktop, [cls.PROGRAM])
        try:
            cls.wait_for_ready(ready)
        except BaseException:
            program.stop()
            raise
        return program

    @classmethod
    def wait_for_ready(cls, seen):
        """Waits until the main page has loaded again since `seen` ready reports."""
        harness.wait_until(lambda: len(cls.site.report_values("ready")) > seen, timeout=60, what="the main page")

    def setUp(self):
        clear_folder(self.downloads)
        if os.path.exists(self.opened):
            os.unlink(self.opened)
        if self.PROGRAM_PER_TEST:
            self.program = self.start_program()
            self.addCleanup(self.program.stop)
        self.before = home_snapshot(self.desktop.home)

    def tearDown(self):
        self.assertIsNone(self.program.process.poll(), "the program ended:\n" + self.program.stderr_text[-3000:])

    def run_job(self, source, timeout=60):
        """Runs `source` in the page and returns its result."""
        job_id = next(self.job_ids)
        with self.site.lock:
            self.site.job = {"id": job_id, "source": source}
        value = self.site.first_report("job", lambda v: v["id"] == job_id, timeout=timeout)
        return value["result"]

    def assert_home_untouched(self):
        """Nothing outside the program's own folders and the download folder has changed."""
        after = home_snapshot(self.desktop.home)
        changed = sorted(path for path in set(self.before) | set(after) if self.before.get(path) != after.get(path))
        # The recording opener and its files belong to the test.
        changed = [path for path in changed if path != "opened.txt"]
        self.assertEqual(changed, [], "entries outside the download folder changed")

    def assert_still_saving(self):
        """The program still saves a download: the page's next call works."""
        result = self.run_job("""
            return await settle(host.invoke("download_file_by_binary", { params: { filename: "canary.txt", binary: [111, 107] } }));
        """)
        self.assertEqual(result, {"resolved": None})
        with open(os.path.join(self.downloads, "canary.txt"), "rb") as f:
            self.assertEqual(f.read(), b"ok")
        os.unlink(os.path.join(self.downloads, "canary.txt"))


def mount_tmpfs(folder, options):
    """Mounts a new tmpfs on `folder`; the reason when this machine does not allow it."""
    if os.geteuid() != 0:
        return "mounting a file system needs root"
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder], capture_output=True, text=True)
    if done.returncode != 0:
        return "mount -t tmpfs failed: " + done.stderr.strip()
    return None


def unmount(folder):
    if subprocess.run(["umount", folder], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", folder], capture_output=True)


read_lines = harness.read_lines
