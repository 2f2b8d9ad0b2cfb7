"""download_file in the real window, from the loopback site: a 256 MiB body timed beside curl -o,
interleaved run by run, and a 1 GiB body for the memory it takes, as the growth of the program's
resident size over the idle program. Both are timed on this process's clock, from the request (the
body's path handed to the waiting page; curl's start, exec included) to the complete file in the
download folder, watched the same way for both. The figures hold for any way the program saves the
body: a download counts once its call has answered and the download folder holds one file of the
full size."""

import os
import subprocess
import time

import harness
from bench_site import ORIGIN
from processes import main_process, program_tree, reset_peak, status_kib
from session import stop_program
from tables import print_table, ratio, spread

TIMED_MIB = 256
LARGE_MIB = 1024
IDLE_SECONDS = 1.0
GOAL_GROWTH_MIB = 64


# How often the download folder is looked at while a download runs: the same for both rows.
WATCH_INTERVAL = 0.002


def saved_in_full(session, mib):
    """Waits (bounded) until the download folder holds exactly one file, of `mib` MiB, and returns
    the monotonic time it was seen."""
    size = mib * 1024 * 1024
    harness.wait_until(lambda: list(session.downloads().values()) == [size], 600, interval=WATCH_INTERVAL,
                       what="one complete file of %d MiB in the download folder" % mib)
    return time.monotonic()


def program_download(session, main, mib):
    """(seconds from the request to the complete file, peak resident KiB of the main process)."""
    reset_peak([main])
    started = time.monotonic()
    session.site.fetch_next("/body/%d" % mib)
    seconds = saved_in_full(session, mib) - started
    outcome, _ = session.site.take_report("download", timeout=600)
    peak = status_kib(main, "VmHWM")
    if outcome["outcome"] != "ok":
        raise AssertionError("download_file of %d MiB failed: %s" % (mib, outcome["outcome"]))
    return seconds, peak


def curl_download(session, mib):
    """(seconds from curl's start to the complete file, curl's peak resident KiB)."""
    target = os.path.join(session.desktop.downloads, "big.bin")
    started = time.monotonic()
    curl = subprocess.Popen(["curl", "-s", "-o", target, ORIGIN + "/body/%d" % mib])
    _, status, usage = os.wait4(curl.pid, 0)
    if status != 0:
        raise AssertionError("curl failed")
    return saved_in_full(session, mib) - started, usage.ru_maxrss


def measure(session):
    session.site.reset("download")
    session.clear_downloads()
    figures = {"moxvale": {"seconds": [], "growth_kib": []}, "curl -o": {"seconds": [], "max_rss_kib": []},
               "large": {"seconds": [], "growth_kib": []}}
    program = session.start([session.product()], session.product_env())
    try:
        session.site.first_report("ready", timeout=60)
        main = main_process(program_tree(program.process.pid))
        time.sleep(IDLE_SECONDS)
        idle = status_kib(main, "VmRSS")
        figures["idle_rss_kib"] = idle
        # One download of each before counting: the page cache, the program's worker, curl's start.
        for run in range(-1, session.args.runs):
            for row in (("moxvale", "curl -o") if run % 2 == 0 else ("curl -o", "moxvale")):
                if row == "moxvale":
                    seconds, peak = program_download(session, main, TIMED_MIB)
                    extra = {"growth_kib": peak - idle}
                else:
                    seconds, max_rss = curl_download(session, TIMED_MIB)
                    extra = {"max_rss_kib": max_rss}
                session.clear_downloads()
                if run >= 0:
                    figures[row]["seconds"].append(seconds)
                    for name, value in extra.items():
                        figures[row][name].append(value)
        for _ in range(session.args.runs):
            seconds, peak = program_download(session, main, LARGE_MIB)
            session.clear_downloads()
            figures["large"]["seconds"].append(seconds)
            figures["large"]["growth_kib"].append(peak - idle)
        figures["after_rss_kib"] = status_kib(main, "VmRSS")
    finally:
        stop_program(program)
        session.clear_downloads()
    return figures


def show(figures, runs):
    product, curl, large = figures["moxvale"], figures["curl -o"], figures["large"]
    rows = [["moxvale download_file, 256 MiB", spread(product["seconds"], 1, 3), ratio(product["seconds"], curl["seconds"]),
             spread(product["growth_kib"], 1 / 1024, 1) + " over the idle program"],
            ["curl -o, 256 MiB", spread(curl["seconds"], 1, 3), "1.00x", spread(curl["max_rss_kib"], 1 / 1024, 1) + " max RSS"],
            ["moxvale download_file, 1 GiB", spread(large["seconds"], 1, 3), "",
             spread(large["growth_kib"], 1 / 1024, 1) + " over the idle program"]]
    print_table("download_file from loopback in the real window, %d runs (256 MiB interleaved with curl), median "
                "(min-max)" % runs, ["download", "seconds", "vs curl", "peak resident memory MiB"], rows)
    print("idle program %.1f MiB resident, %.1f MiB after the downloads; goals: 256 MiB time about 1.0x curl, "
          "1 GiB within %d MiB of the idle program" % (figures["idle_rss_kib"] / 1024,
                                                        figures["after_rss_kib"] / 1024, GOAL_GROWTH_MIB))
