"""download_file_by_binary in the real window: a 16 MiB blob clicked in the page until the file is
complete, with the peak memory of the process tree, the road cut into steps from the page's and the
host's times, and the page's own steps on the same blob. Every run starts the program on a fresh
profile."""

import time

from peak_sampler import PssSampler
from processes import program_tree, reset_peak, status_kib
from session import BLOB_SIZE, stop_program
from tables import print_table, spread


def measure(session):
    session.clear_downloads()
    figures = {"seconds": [], "peak_pss_kib": [], "peak_rss_sum_kib": [], "main_peak_kib": [],
               "web_peak_kib": [], "road": [], "steps": []}
    for run in range(-1, session.args.runs):
        session.site.reset("blob")
        program = session.start([session.product()], session.product_env())
        try:
            session.site.first_report("ready", timeout=60)
            window = session.desktop.wait_for_window()
            x, y, width, height = session.desktop.geometry(window)
            session.desktop.tool("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
            time.sleep(0.5)
            tree = program_tree(program.process.pid)
            reset_peak(tree)
            sampler = PssSampler(program.process.pid)
            started = time.monotonic()
            session.desktop.tool("xdotool", "click", "1")
            marks, arrived = session.site.take_report("marks", timeout=300)
            if "failure" in marks:
                raise AssertionError("download_file_by_binary failed: " + marks["failure"])
            seconds = arrived - started
            peak_pss = sampler.stop()
            peaks = {pid: status_kib(pid, "VmHWM") for pid in tree}
            if BLOB_SIZE not in session.downloads().values():
                raise AssertionError("no complete file in the download folder")
            session.site.release_steps()
            steps, _ = session.site.take_report("steps", timeout=300)
        finally:
            stop_program(program)
            program.err_reader.join(timeout=10)
            session.clear_downloads()
        if run < 0:
            continue
        figures["seconds"].append(seconds)
        figures["peak_pss_kib"].append(peak_pss)
        figures["peak_rss_sum_kib"].append(sum(peaks.values()))
        figures["main_peak_kib"].append(sum(v for pid, v in peaks.items() if not tree[pid].startswith("WebKit")))
        figures["web_peak_kib"].append(sum(v for pid, v in peaks.items() if tree[pid].startswith("WebKitWeb")))
        figures["road"].append(road_steps(marks, host_marks(program.stderr_text)))
        figures["steps"].append(steps)
    return figures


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


def show(figures, runs):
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
