"""Files made in the page, in the real window: a blob (1, 16 and 256 MiB) or a 16 MiB data address
clicked in the page until the complete file is in the download folder, in the product and in the
floor (the least WebKitGTK program, whose web view downloads the same anchor itself), interleaved run
by run, every run on a fresh profile. Beside the time: the sum of the peak resident sizes (VmHWM) of
the process tree and its peak PSS. The product's road is cut into steps from the timing marks that
its benchmark build writes (base/timing_mark.hpp) and the page's own times."""

import os
import time

from peak_sampler import PssSampler
from processes import program_tree, reset_peak, status_kib
from session import stop_program
from bench_site import PORT, blob_page
from tables import print_table, ratio, spread

MIB = 1024 * 1024
CASES = [("16 MiB blob", 16 * MIB, False), ("16 MiB data address", 16 * MIB, True), ("1 MiB blob", 1 * MIB, False),
         ("256 MiB blob", 256 * MIB, False)]
PROGRAMS = ("moxvale", "floor")


def wait_for_file(session, size, timeout=300):
    """The time at which the download folder holds one complete file of `size` bytes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        names = [name for name in os.listdir(session.desktop.downloads) if not name.endswith(".wkdownload")]
        for name in names:
            try:
                if os.path.getsize(os.path.join(session.desktop.downloads, name)) == size:
                    return time.monotonic(), len(names)
            except OSError:
                pass
        time.sleep(0.002)
    raise AssertionError("no complete file of %d bytes in the download folder" % size)


def one_run(session, which, size, as_data):
    session.site.reset("blob", blob_page(size, as_data))
    if which == "moxvale":
        command, env = [session.product()], session.product_env()
    else:
        command, env = session.floor() + ["--downloads=" + session.desktop.downloads,
                                          "http://127.0.0.1:%d/" % PORT], None
    program = session.start(command, env)
    try:
        session.site.first_report("ready", timeout=120)
        window = session.desktop.wait_for_window()
        x, y, width, height = session.desktop.geometry(window)
        session.desktop.tool("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
        time.sleep(0.5)
        tree = program_tree(program.process.pid)
        reset_peak(tree)
        sampler = PssSampler(program.process.pid)
        started = time.monotonic()
        session.desktop.tool("xdotool", "click", "1")
        done, files = wait_for_file(session, size)
        peak_pss = sampler.stop()
        tree.update(program_tree(program.process.pid))
        peaks = {pid: status_kib(pid, "VmHWM") for pid in tree}
        marks = None
        if which == "moxvale":
            marks, _ = session.site.take_report("marks", timeout=120)
            if "failure" in marks:
                raise AssertionError("the product's download failed: " + marks["failure"])
        # One file per click: no second copy from the web view.
        time.sleep(0.3)
        files = len(os.listdir(session.desktop.downloads))
    finally:
        stop_program(program)
        program.err_reader.join(timeout=10)
        session.clear_downloads()
    if files != 1:
        raise AssertionError("%s left %d files for one click" % (which, files))
    figure = {"seconds": done - started, "peak_pss_kib": peak_pss, "peak_rss_sum_kib": sum(peaks.values())}
    if marks is not None:
        figure["road"] = road_steps(marks, host_marks(program.stderr_text))
    return figure


def measure(session):
    session.clear_downloads()
    figures = {label: {which: [] for which in PROGRAMS} for label, _, _ in CASES}
    for label, size, as_data in CASES:
        for run in range(-1, session.args.runs):
            for which in PROGRAMS:
                figure = one_run(session, which, size, as_data)
                if run >= 0:
                    figures[label][which].append(figure)
    return figures


def host_marks(stderr_text):
    """Times (ms since the epoch) of the marks "MXT name microseconds" that the benchmark build writes."""
    marks = {}
    for line in stderr_text.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "MXT" and parts[1] not in marks:
            marks[parts[1]] = int(parts[2]) / 1000.0
    return marks


STEPS = [
    ("bridge_call", "page script: the click, a fresh blob address (a data address decoded into a blob first), "
                    "the call through the bridge world to the host"),
    ("task_started", "to a command worker"),
    ("download_started", "Start notice, back to the event loop, the web view's download asked for"),
    ("destination", "the web view asks where to write (private folder, name tried)"),
    ("finished", "the web view reads the blob and writes the file"),
    ("handed_over", "to a command worker, the file moved into the download folder under a free name"),
    ("success", "the Success notice reaches the page"),
]


def road_steps(page, host):
    """The road of one saved file cut into steps, in ms, from the page's and the host's marks."""
    times = dict(host)
    times["click"] = page.get("click")
    times["success"] = page.get("success")
    steps = {}
    before = times["click"]
    for name, label in STEPS:
        if times.get(name) is None or before is None:
            continue
        steps[label] = times[name] - before
        before = times[name]
    return steps


def show(figures, runs):
    rows = []
    for label, _, _ in CASES:
        ours, floor = figures[label]["moxvale"], figures[label]["floor"]
        if not ours or not floor:
            continue
        values = lambda runs_, key, scale=1.0: [r[key] * scale for r in runs_]  # noqa: E731
        rows.append([label,
                     spread(values(ours, "seconds", 1000), 1, 0), spread(values(floor, "seconds", 1000), 1, 0),
                     ratio(values(ours, "seconds"), values(floor, "seconds")),
                     spread(values(ours, "peak_rss_sum_kib", 1 / 1024), 1, 0),
                     spread(values(floor, "peak_rss_sum_kib", 1 / 1024), 1, 0),
                     ratio(values(ours, "peak_rss_sum_kib"), values(floor, "peak_rss_sum_kib")),
                     spread(values(ours, "peak_pss_kib", 1 / 1024), 1, 0),
                     spread(values(floor, "peak_pss_kib", 1 / 1024), 1, 0)])
    print_table("Files made in the page, clicked until the complete file is in the download folder, %d runs, "
                "median (min-max); floor: the least WebKitGTK program's own download of the same anchor" % runs,
                ["file", "moxvale ms", "floor ms", "time ratio", "moxvale sum of peak RSS MiB",
                 "floor sum of peak RSS MiB", "RSS ratio", "moxvale peak PSS MiB", "floor peak PSS MiB"], rows)
    for label, _, _ in CASES:
        roads = [r["road"] for r in figures[label]["moxvale"] if "road" in r]
        if not roads:
            continue
        road_rows = [[name, spread([r.get(name, 0) for r in roads], 1, 1)] for _, name in STEPS if name in roads[0]]
        print_table("The product's road for the %s, step by step from its timing marks, ms, median (min-max)" % label,
                    ["step", "ms"], road_rows)
