"""Figures of the real program in its window, each measured beside the program it is compared with,
interleaved run by run on one X server:

  startup   time from process start to the page's load event, and the PSS of the process tree after
            load: the product, the minimal WebKitGTK program (the floor of the stack) and chromium --app
  download  download_file of a 256 MiB file from a loopback server in the real window, beside curl -o
  blob      a 16 MiB blob clicked in the page until the file is complete, with the page's own steps

Writes the raw figures as JSON (--json) and prints one table per figure. The programs run as the
end-to-end tests run them (tests/e2e/harness.py): Xvfb with openbox, dbus-run-session, a throw-away
home. Standard library only."""

import argparse
import http.server
import json
import os
import shutil
import signal
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402

# The port compiled into bench/configs/bench_app.json and bench_shell.json.
PORT = 47960
ORIGIN = "http://127.0.0.1:%d" % PORT
DOWNLOAD_SIZE = 256 * 1024 * 1024
BLOB_SIZE = 16 * 1024 * 1024
SETTLE_SECONDS = 1.0


# ---------------------------------------------------------------------------------------------------
# The site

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


DOWNLOAD_PAGE = """
async function run() {
    for (let i = 0; ; i++) {
        const go = await fetch('/go?n=' + i, {cache: 'no-store'}).then(r => r.text());
        if (go !== 'go')
            return;
        const started = performance.now();
        let outcome = 'ok';
        try {
            await window.moxvaleHost.invoke('download_file', {params: {url: location.origin + '/big.bin',
                                                                       filename: 'big.bin'}});
        } catch (error) {
            outcome = String(error);
        }
        report('download', {ms: performance.now() - started, outcome: outcome});
    }
}
window.addEventListener('load', () => { report('ready', 1); run(); });
"""

# A site that builds a file in the page and hands it out through an anchor it makes and clicks, the
# way sites export data. After the file is saved, the page times its own steps on the same blob.
BLOB_PAGE = """
const size = %d;
const bytes = new Uint8Array(size);
for (let i = 0; i < size; i += 65536)
    crypto.getRandomValues(bytes.subarray(i, i + 65536));
const blob = new Blob([bytes], {type: 'application/octet-stream'});

// Times of the road's steps, in milliseconds since the epoch like the host's clock: the click, the
// page script's blob read and byte array (seen through the page's own FileReader and Array.from,
// which the page script uses), and the notices the host shows.
const marks = {};
const epoch = () => performance.timeOrigin + performance.now();
const pageArrayFrom = Array.from;
Array.from = function (...values) {
    marks.array_from_start = epoch();
    const array = pageArrayFrom.apply(this, values);
    marks.array_from_end = epoch();
    return array;
};
const pageReadAsArrayBuffer = FileReader.prototype.readAsArrayBuffer;
FileReader.prototype.readAsArrayBuffer = function (object) {
    marks.read_start = epoch();
    return pageReadAsArrayBuffer.call(this, object);
};

function watchNotices() {
    const show = window.vexaToast;
    window.vexaToast = (message) => {
        if (/success/i.test(message)) {
            marks.success = epoch();
            report('marks', marks);
        } else if (/fail/i.test(message)) {
            report('marks', {failure: message});
        }
        show(message);
    };
}

function save() {
    marks.click = epoch();
    const anchor = document.createElement('a');
    anchor.href = URL.createObjectURL(blob);
    anchor.download = 'blob.bin';
    anchor.click();
}

function readBlob() {
    return new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.readAsArrayBuffer(blob);
    });
}

function cloneThroughPort(text) {
    return new Promise((resolve) => {
        const {port1, port2} = new MessageChannel();
        port2.onmessage = (event) => { port1.close(); port2.close(); resolve(event.data.length); };
        port1.postMessage(text);
    });
}

async function timeSteps() {
    const steps = {};
    let t = performance.now();
    const buffer = await readBlob();
    steps.read_blob = performance.now() - t;
    t = performance.now();
    const fromArray = Array.from(new Uint8Array(buffer));
    steps.array_from = performance.now() - t;
    t = performance.now();
    const text = JSON.stringify({params: {filename: 'blob.bin', binary: fromArray}});
    steps.stringify_array_from = performance.now() - t;
    t = performance.now();
    await cloneThroughPort(text);
    steps.post_message_text = performance.now() - t;
    t = performance.now();
    const view = new Uint8Array(buffer);
    const filled = new Array(view.length);
    for (let i = 0; i < view.length; i++)
        filled[i] = view[i];
    steps.array_loop = performance.now() - t;
    t = performance.now();
    JSON.stringify({params: {filename: 'blob.bin', binary: filled}});
    steps.stringify_array_loop = performance.now() - t;
    t = performance.now();
    let joined = '[';
    for (let start = 0; start < view.length; start += 65536)
        joined += (start ? ',' : '') + view.subarray(start, start + 65536).join(',');
    joined += ']';
    steps.join_text = performance.now() - t;
    steps.text_bytes = text.length;
    report('steps', steps);
}

window.addEventListener('load', () => {
    const button = document.createElement('button');
    button.textContent = 'Save';
    button.style.cssText = 'position:fixed;inset:0;width:100%%;height:100%%;font-size:48px';
    button.addEventListener('click', save);
    document.body.appendChild(button);
    watchNotices();
    report('ready', 1);
    fetch('/steps', {cache: 'no-store'}).then(r => r.text()).then(go => { if (go === 'go') timeSteps(); });
});
""" % BLOB_SIZE


class BenchSite:
    """The loopback site. `mode` chooses what "/" serves; "/loaded" marks the load event of the
    start-up page with the time it arrived; "/go" and "/steps" hold the page until the bench releases
    it; "/big.bin" serves the download from a file with sendfile."""

    def __init__(self, big_file):
        self.mode = "startup"
        self.big_file = big_file
        self.lock = threading.Lock()
        self.loaded = []
        self.reports = []
        self.report_times = []
        self.go = threading.Semaphore(0)
        self.steps = threading.Semaphore(0)
        self.stopping = False
        self.pages = {
            "startup": article_page(),
            "download": harness.page(DOWNLOAD_PAGE, title="download bench"),
            "blob": harness.page(BLOB_PAGE, title="blob bench"),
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
                        site.reports.append((query.get("name", [""])[0], query.get("value", [""])[0]))
                        site.report_times.append(time.monotonic())
                    return self._answer(204, "text/plain", b"")
                if parsed.path in ("/go", "/steps"):
                    gate = site.go if parsed.path == "/go" else site.steps
                    released = gate.acquire(timeout=600)
                    return self._answer(200, "text/plain", b"go" if released and not site.stopping else b"stop")
                if parsed.path == "/big.bin":
                    return self._send_file()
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

            def _send_file(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(os.path.getsize(site.big_file)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.flush()
                with open(site.big_file, "rb") as f:
                    self.connection.sendfile(f)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                # A page that is closed while its request is held (the gates) or answered.
                if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
                    super().handle_error(request, client_address)

        self.server = Server(("127.0.0.1", PORT), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        for _ in range(64):
            self.go.release()
            self.steps.release()
        self.server.shutdown()
        self.server.server_close()

    def reset(self, mode):
        with self.lock:
            self.mode = mode
            self.loaded.clear()
            self.reports.clear()
            self.report_times.clear()

    def loaded_after(self, start):
        with self.lock:
            later = [t for t in self.loaded if t >= start]
        return later[0] if later else None

    def report(self, name, timeout=120):
        def found():
            with self.lock:
                values = [value for key, value in self.reports if key == name]
            return values
        values = harness.wait_until(found, timeout, interval=0.01, what="report " + name)
        return json.loads(values[0])

    def take_report(self, name, timeout=300, with_time=False):
        """The oldest unread report under `name`, removed from the list (with its arrival time)."""
        deadline = time.monotonic() + timeout
        while True:
            with self.lock:
                for index, (key, value) in enumerate(self.reports):
                    if key == name:
                        del self.reports[index]
                        arrived = self.report_times.pop(index)
                        return (json.loads(value), arrived) if with_time else json.loads(value)
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for report " + name)
            time.sleep(0.01)


# ---------------------------------------------------------------------------------------------------
# Processes and memory

def process_table():
    """{pid: (parent pid, command name)} of every live process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.find("(") + 1:text.rfind(")")]
        fields = text[text.rfind(")") + 2:].split()
        if fields[0] != "Z":
            table[int(entry)] = (int(fields[1]), name)
    return table


def program_tree(session_pid):
    """The program under a dbus-run-session and all its descendants, without the session's bus."""
    table = process_table()
    children = {}
    for pid, (parent, _) in table.items():
        children.setdefault(parent, []).append(pid)
    roots = [pid for pid in children.get(session_pid, []) if table[pid][1] != "dbus-daemon"]
    tree = []
    while roots:
        pid = roots.pop()
        tree.append(pid)
        roots.extend(children.get(pid, []))
    return {pid: table[pid][1] for pid in tree}


def status_kib(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def reset_peak(pids):
    """Sets each process's peak resident size (VmHWM) back to its present size."""
    for pid in pids:
        try:
            with open("/proc/%d/clear_refs" % pid, "w") as f:
                f.write("5")
        except OSError:
            pass


class PssSampler:
    """Samples the summed PSS of a process tree until stopped; keeps the largest sum."""

    def __init__(self, session_pid, interval=0.05):
        self.session_pid = session_pid
        self.interval = interval
        self.peak_kib = 0
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            total = sum(pss_kib(pid) for pid in program_tree(self.session_pid))
            self.peak_kib = max(self.peak_kib, total)
            time.sleep(self.interval)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak_kib


def stop_program(program):
    group = program.process.pid
    program.stop()
    harness.wait_until(lambda: not harness.leftover_processes([group]), 30, what="the program's processes to end")


# ---------------------------------------------------------------------------------------------------
# Figures

class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.scratch = tempfile.TemporaryDirectory(prefix="moxvale-bench-")
        big_file = os.path.join(self.scratch.name, "big.bin")
        with open(big_file, "wb") as f:
            chunk = os.urandom(1024 * 1024)
            for _ in range(DOWNLOAD_SIZE // len(chunk)):
                f.write(chunk)
        self.site = BenchSite(big_file)
        self.desktop = harness.Desktop().start()
        self.results = {}

    def close(self):
        self.site.stop()
        self.desktop.stop()
        self.scratch.cleanup()

    def program(self, command, env_changes=None):
        return harness.Program(self.desktop, command, env_changes)

    def product(self):
        return self.args.program or os.path.join(self.build, "moxvale_bench")

    def product_env(self):
        return dict(item.split("=", 1) for item in self.args.program_env.split())

    def clear_downloads(self):
        for name in os.listdir(self.desktop.downloads):
            os.unlink(os.path.join(self.desktop.downloads, name))

    # Start-up ------------------------------------------------------------------------------------

    def startup_rows(self):
        moxvale = [os.path.join(self.build, "moxvale_bench")]
        minimal = [os.path.join(self.build, "bench", "minimal_webview")]
        rows = [("moxvale", moxvale, None), ("minimal WebKitGTK", minimal + [ORIGIN + "/"], None),
                ("chromium --app", None, None)]
        if self.args.explore:
            for flag in ("--hardware=never", "--hardware=always", "--cache=viewer", "--cache=document",
                         "--process=shared", "--prefetch-dns", "--map-first"):
                rows.append(("minimal " + flag, minimal + [flag, ORIGIN + "/"], None))
        for spec in self.args.row:
            # LABEL|NAME=VALUE NAME=VALUE|COMMAND ARGS
            label, env_text, command = spec.split("|", 2)
            env = dict(item.split("=", 1) for item in env_text.split())
            rows.append((label, command.split(), env))
        return rows

    def chromium_command(self, profile):
        return ["chromium", "--no-sandbox", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-quic", "--no-first-run", "--user-data-dir=" + profile,
                "--app=" + ORIGIN + "/"]

    def one_start(self, command, env):
        profile = None
        if command is None:
            profile = tempfile.mkdtemp(prefix="chromium-", dir=self.scratch.name)
            command = self.chromium_command(profile)
        started = time.monotonic()
        program = self.program(command, env)
        try:
            loaded = harness.wait_until(lambda: self.site.loaded_after(started), 60, interval=0.002,
                                        what="the load event of " + command[0])
            time.sleep(SETTLE_SECONDS)
            tree = program_tree(program.process.pid)
            pss = sum(pss_kib(pid) for pid in tree)
            return loaded - started, pss, len(tree)
        finally:
            stop_program(program)
            if profile:
                shutil.rmtree(profile, ignore_errors=True)

    def startup(self):
        self.site.reset("startup")
        rows = self.startup_rows()
        figures = {label: {"seconds": [], "pss_kib": [], "processes": []} for label, _, _ in rows}
        # A first start of each row warms the disk cache and the per-user caches (GStreamer's
        # registry, fontconfig); it is not counted.
        for label, command, env in rows:
            self.one_start(command, env)
        for run in range(self.args.runs):
            order = rows[run % len(rows):] + rows[:run % len(rows)]
            for label, command, env in order:
                seconds, pss, processes = self.one_start(command, env)
                figures[label]["seconds"].append(seconds)
                figures[label]["pss_kib"].append(pss)
                figures[label]["processes"].append(processes)
        self.results["startup"] = figures

    # download_file -------------------------------------------------------------------------------

    def download(self):
        self.site.reset("download")
        self.clear_downloads()
        target = os.path.join(self.desktop.downloads, "big.bin")
        figures = {"moxvale": {"seconds": [], "extra_kib": []}, "curl -o": {"seconds": [], "extra_kib": []}}
        program = self.program([self.product()], self.product_env())
        try:
            self.site.report("ready", timeout=60)
            tree = program_tree(program.process.pid)
            main = [pid for pid, name in tree.items() if not name.startswith("WebKit")][0]
            # One download of each before counting: page cache, the reactor thread, curl's start.
            for run in range(-1, self.args.runs):
                for row in (("moxvale", "curl -o") if run % 2 == 0 else ("curl -o", "moxvale")):
                    if row == "moxvale":
                        time.sleep(0.5)
                        reset_peak([main])
                        before = status_kib(main, "VmRSS")
                        self.site.go.release()
                        outcome = self.site.take_report("download")
                        peak = status_kib(main, "VmHWM")
                        if outcome["outcome"] != "ok":
                            raise AssertionError("download_file failed: " + outcome["outcome"])
                        seconds = outcome["ms"] / 1000.0
                        extra = peak - before - DOWNLOAD_SIZE // 1024
                    else:
                        started = time.monotonic()
                        curl = subprocess.Popen(["curl", "-s", "-o", target, ORIGIN + "/big.bin"])
                        _, status, usage = os.wait4(curl.pid, 0)
                        seconds = time.monotonic() - started
                        if status != 0:
                            raise AssertionError("curl failed")
                        extra = usage.ru_maxrss
                    if os.path.getsize(target) != DOWNLOAD_SIZE:
                        raise AssertionError("%s saved %d bytes" % (row, os.path.getsize(target)))
                    self.clear_downloads()
                    if run >= 0:
                        figures[row]["seconds"].append(seconds)
                        figures[row]["extra_kib"].append(extra)
        finally:
            stop_program(program)
            self.clear_downloads()
        self.results["download"] = figures

    # download_file_by_binary in the window ------------------------------------------------------

    def blob(self):
        self.clear_downloads()
        figures = {"seconds": [], "peak_pss_kib": [], "peak_rss_sum_kib": [], "main_peak_kib": [],
                   "web_peak_kib": [], "road": [], "steps": []}
        for run in range(-1, self.args.runs):
            self.site.reset("blob")
            program = self.program([self.product()], self.product_env())
            try:
                self.site.report("ready", timeout=60)
                window = self.desktop.wait_for_window()
                x, y, width, height = self.desktop.geometry(window)
                self.desktop.tool("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
                time.sleep(0.5)
                tree = program_tree(program.process.pid)
                reset_peak(tree)
                sampler = PssSampler(program.process.pid)
                started = time.monotonic()
                self.desktop.tool("xdotool", "click", "1")
                marks, arrived = self.site.take_report("marks", timeout=300, with_time=True)
                if "failure" in marks:
                    raise AssertionError("download_file_by_binary failed: " + marks["failure"])
                seconds = arrived - started
                peak_pss = sampler.stop()
                peaks = {pid: status_kib(pid, "VmHWM") for pid in tree}
                saved = [name for name in os.listdir(self.desktop.downloads)
                         if os.path.getsize(os.path.join(self.desktop.downloads, name)) == BLOB_SIZE]
                if not saved:
                    raise AssertionError("no complete file in the download folder")
                self.site.steps.release()
                steps = self.site.take_report("steps", timeout=300)
            finally:
                stop_program(program)
                program.err_reader.join(timeout=10)
                self.clear_downloads()
            if run < 0:
                continue
            figures["seconds"].append(seconds)
            figures["peak_pss_kib"].append(peak_pss)
            figures["peak_rss_sum_kib"].append(sum(peaks.values()))
            figures["main_peak_kib"].append(sum(v for pid, v in peaks.items() if not tree[pid].startswith("WebKit")))
            figures["web_peak_kib"].append(sum(v for pid, v in peaks.items() if tree[pid].startswith("WebKitWeb")))
            figures["road"].append(road_steps(marks, host_marks(program.stderr_text)))
            figures["steps"].append(steps)
        self.results["blob"] = figures


def host_marks(stderr_text):
    """Times (ms since the epoch) that a build with timing output writes as "MXT name microseconds"."""
    marks = {}
    for line in stderr_text.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "MXT" and parts[1] not in marks:
            marks[parts[1]] = int(parts[2]) / 1000.0
    return marks


def road_steps(page, host):
    """The road of one saved blob cut into steps, in ms, from the page's and the host's times."""
    points = [("click", page.get("click")), ("read_start", page.get("read_start")),
              ("array_from_start", page.get("array_from_start")), ("array_from_end", page.get("array_from_end"))]
    for name in ("host_received", "host_copied", "task_started", "task_parsed", "write_start", "write_end"):
        if name in host:
            points.append((name, host[name]))
    points.append(("success", page.get("success")))
    points = [(name, t) for name, t in points if t is not None]
    labels = {
        "read_start": "click to the blob read (page script's click listener)",
        "array_from_start": "FileReader reads the blob",
        "array_from_end": "Array.from(new Uint8Array(buffer))",
        "host_received": "JSON.stringify, postMessage to the bridge world, message to the host",
        "host_copied": "host copies the arguments text out of the script engine",
        "task_started": "to the command worker",
        "task_parsed": "reading the arguments (JSON to bytes)",
        "write_start": "download folder, free name",
        "write_end": "writing the file",
        "success": "the Success notice reaches the page",
    }
    if "host_received" not in host:
        labels["success"] = "JSON.stringify, bridge, host reading and writing, notice"
    steps = {}
    for (_, before), (name, after) in zip(points, points[1:]):
        steps[labels.get(name, name)] = after - before
    return steps


# ---------------------------------------------------------------------------------------------------
# Tables

def spread(values, scale=1.0, digits=2):
    values = [v * scale for v in values]
    return "%.*f (%.*f-%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


def print_table(title, header, rows):
    print()
    print(title)
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    line = "| " + " | ".join(str(h).ljust(w) for h, w in zip(header, widths)) + " |"
    print(line)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")


def print_startup(figures, runs):
    floor = figures["minimal WebKitGTK"]
    rows = []
    for label, f in figures.items():
        time_ratio = statistics.median(f["seconds"]) / statistics.median(floor["seconds"])
        pss_ratio = statistics.median(f["pss_kib"]) / statistics.median(floor["pss_kib"])
        rows.append([label, spread(f["seconds"], 1000, 0), "%.2fx" % time_ratio, spread(f["pss_kib"], 1 / 1024, 0),
                     "%.2fx" % pss_ratio, int(statistics.median(f["processes"]))])
    chromium = figures.get("chromium --app")
    moxvale = figures.get("moxvale")
    print_table("Start-up to the load event, %d interleaved runs, median (min-max)" % runs,
                ["program", "ms to load", "vs floor", "tree PSS MiB", "vs floor", "processes"], rows)
    if chromium and moxvale:
        print("moxvale / chromium --app: time %.2fx, memory %.2fx (goals: below 1.00x, at most 0.70x);"
              " vs floor: time and memory at most 1.10x" % (
                  statistics.median(moxvale["seconds"]) / statistics.median(chromium["seconds"]),
                  statistics.median(moxvale["pss_kib"]) / statistics.median(chromium["pss_kib"])))


def print_download(figures, runs):
    moxvale = figures["moxvale"]
    curl = figures["curl -o"]
    ratio = statistics.median(moxvale["seconds"]) / statistics.median(curl["seconds"])
    rows = [["moxvale download_file (real window)", spread(moxvale["seconds"], 1, 3), "%.2fx" % ratio,
             spread(moxvale["extra_kib"], 1 / 1024, 1) + " beyond the body"],
            ["curl -o", spread(curl["seconds"], 1, 3), "1.00x", spread(curl["extra_kib"], 1 / 1024, 1) + " max RSS"]]
    print_table("download_file of 256 MiB from loopback, %d interleaved runs, median (min-max)" % runs,
                ["program", "seconds", "vs curl", "peak memory MiB"], rows)
    print("goals: at most 1.20x curl's time, under 64 MiB beyond the body")


def print_blob(figures, runs):
    rows = [["16 MiB blob clicked until the file is complete", spread(figures["seconds"], 1, 2),
             spread(figures["peak_pss_kib"], 1 / 1024, 0), spread(figures["peak_rss_sum_kib"], 1 / 1024, 0),
             spread(figures["main_peak_kib"], 1 / 1024, 0), spread(figures["web_peak_kib"], 1 / 1024, 0)]]
    print_table("download_file_by_binary in the real window, %d runs, median (min-max)" % runs,
                ["figure", "seconds", "peak tree PSS MiB", "sum of peak RSS MiB", "main peak RSS MiB",
                 "web peak RSS MiB"], rows)
    road = figures["road"]
    road_rows = [[name, spread([r.get(name, 0) for r in road], 1, 0)] for name in road[0]]
    print_table("The road of the 16 MiB blob, step by step, ms, median (min-max)", ["step", "ms"], road_rows)
    steps = figures["steps"]
    names = [name for name in steps[0] if name != "text_bytes"]
    step_rows = [[name, spread([s[name] for s in steps], 1, 0)] for name in names]
    print_table("Page-side steps on the same blob (%d MB of JSON text), ms, median (min-max)" % (
        steps[0]["text_bytes"] / 1e6), ["step", "ms"], step_rows)


def print_reader(reader_path, params_path):
    with open(reader_path) as f:
        report = json.load(f)
    rates = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") == "aggregate":
            name = entry["run_name"].split("/")[0]
            rates.setdefault(name, {})[entry["aggregate_name"]] = entry["MB_per_s"]
    repetitions = report["benchmarks"][0].get("repetitions", 0)
    reference = rates["SimdjsonDom"]["median"]
    labels = {"OwnReader": "own reader: arguments text to BinaryDownloadParams",
              "SimdjsonDom": "simdjson DOM parse (3.0.1, parser kept warm)",
              "SimdjsonDomToBytes": "simdjson DOM parse + walk to bytes"}
    rows = [[labels.get(name, name), "%.0f (%.0f-%.0f)" % (r["median"], r["min"], r["max"]),
             "%.2fx" % (r["median"] / reference)] for name, r in rates.items()]
    rows.sort(key=lambda row: row[0] != labels["OwnReader"])
    extra = ""
    if params_path:
        with open(params_path) as f:
            params = json.load(f)["benchmarks"][0]
        extra = "; the reading needs %.1f MB beyond the %.1f MB text (%.2f per text byte)" % (
            params["peak_extra_MB"], params["text_MB"], params["peak_extra_per_text"])
    print_table("Reading the binary argument of a 16 MiB file (%.1f MB of JSON), one core, %d interleaved "
                "repetitions, MB/s median (min-max)" % (report["benchmarks"][0]["text_MB"], repetitions),
                ["reader", "MB/s", "vs simdjson DOM"], rows)
    print("goal: the own reader at least 0.40x simdjson's DOM parse" + extra)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder with moxvale_bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="startup,download,blob")
    parser.add_argument("--explore", action="store_true", help="add the floor under each web view setting")
    parser.add_argument("--row", action="append", default=[],
                        help="an extra start-up row: 'LABEL|NAME=VALUE ...|COMMAND ARGS'")
    parser.add_argument("--json", help="where to write the raw figures")
    parser.add_argument("--program", help="another build of moxvale_bench for the download and blob figures")
    parser.add_argument("--program-env", default="", help="'NAME=VALUE ...' for that program")
    parser.add_argument("--reader-json", help="reader_bench's JSON output, printed as the first table")
    parser.add_argument("--params-json", help="params_bench's JSON output, for the reader's memory")
    args = parser.parse_args()

    bench = Bench(args)
    try:
        for figure in filter(None, args.only.split(",")):
            getattr(bench, figure)()
    finally:
        bench.close()
    if args.reader_json:
        print_reader(args.reader_json, args.params_json)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(bench.results, f, indent=1)
    if "startup" in bench.results:
        print_startup(bench.results["startup"], args.runs)
    if "download" in bench.results:
        print_download(bench.results["download"], args.runs)
    if "blob" in bench.results:
        print_blob(bench.results["blob"], args.runs)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
