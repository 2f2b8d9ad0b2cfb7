"""Start-up: time from process start to the page's load event, and the PSS of the process tree
after load, for the product, the floor (the least WebKitGTK program with the product's web view
settings) and chromium --app, each start on a fresh profile, interleaved run by run. For the two
WebKitGTK programs it also records where their own process holds its memory."""

import os
import statistics
import time

import harness
from bench_site import ORIGIN
from main_process import differences, main_process_figures, only_in_program
from processes import main_process, program_tree, pss_kib
from session import stop_program
from tables import print_table, ratio, spread

SETTLE_SECONDS = 1.0
PRODUCT = "moxvale"
FLOOR = "floor: minimal WebKitGTK, same settings"
CHROMIUM = "chromium --app"


def rows(session):
    """[(label, command or None for chromium, environment changes)]."""
    floor = session.floor()
    found = [(PRODUCT, [os.path.join(session.build, "moxvale_bench")], None), (FLOOR, floor + [ORIGIN + "/"], None),
             (CHROMIUM, None, None)]
    if session.args.explore:
        for flag in ("--hardware=on-demand", "--hardware=always", "--cache=viewer", "--cache=document",
                     "--process=shared", "--prefetch-dns", "--map-first"):
            found.append(("floor " + flag, floor + [flag, ORIGIN + "/"], None))
    for spec in session.args.row:
        # LABEL|NAME=VALUE NAME=VALUE|COMMAND ARGS
        label, env_text, command = spec.split("|", 2)
        found.append((label, command.split(), dict(item.split("=", 1) for item in env_text.split())))
    return found


def chromium_command(profile):
    return ["chromium", "--no-sandbox", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-quic", "--no-first-run", "--user-data-dir=" + os.path.join(profile, "chromium"),
            "--app=" + ORIGIN + "/"]


def one_start(session, command, env):
    profile = session.fresh_profile()
    webkit = command is not None
    if not webkit:
        command = chromium_command(profile)
    started = time.monotonic()
    program = session.start(command, env, profile=profile)
    try:
        loaded = harness.wait_until(lambda: session.site.loaded_after(started), 60, interval=0.002,
                                    what="the load event of " + command[0])
        time.sleep(SETTLE_SECONDS)
        tree = program_tree(program.process.pid)
        figures = {"seconds": loaded - started, "pss_kib": sum(pss_kib(pid) for pid in tree), "processes": len(tree)}
        if webkit:
            figures["main"] = main_process_figures(main_process(tree))
        return figures
    finally:
        stop_program(program)


def measure(session):
    session.site.reset("startup")
    found = rows(session)
    figures = {label: [] for label, _, _ in found}
    # A first start of each row warms the disk cache and the caches every program shares (the media
    # registry, fontconfig); it is not counted.
    for _, command, env in found:
        one_start(session, command, env)
    for run in range(session.args.runs):
        order = found[run % len(found):] + found[:run % len(found)]
        for label, command, env in order:
            figures[label].append(one_start(session, command, env))
    return figures


def column(samples, name):
    return [sample[name] for sample in samples]


def show(figures, runs):
    floor = figures[FLOOR]
    rows = []
    for label, samples in figures.items():
        rows.append([label, spread(column(samples, "seconds"), 1000, 0), ratio(column(samples, "seconds"),
                     column(floor, "seconds")), spread(column(samples, "pss_kib"), 1 / 1024, 0),
                     ratio(column(samples, "pss_kib"), column(floor, "pss_kib")),
                     int(statistics.median(column(samples, "processes")))])
    print_table("Start-up to the load event, each start on a fresh profile, %d interleaved runs, median (min-max)"
                % runs, ["program", "ms to load", "vs floor", "tree PSS MiB", "vs floor", "processes"], rows)
    product = figures.get(PRODUCT)
    chromium = figures.get(CHROMIUM)
    if product and chromium:
        print("moxvale / chromium --app: time %s, memory %s; goals vs the floor: time and memory at most 1.05x" % (
            ratio(column(product, "seconds"), column(chromium, "seconds")),
            ratio(column(product, "pss_kib"), column(chromium, "pss_kib"))))
    if product:
        show_main_process(product, floor)


def show_main_process(product, floor):
    mains = [sample["main"] for sample in product]
    floor_mains = [sample["main"] for sample in floor]
    rows = [[label, spread(column(mains, name), scale, digits), spread(column(floor_mains, name), scale, digits)]
            for label, name, scale, digits in (("PSS MiB", "pss_kib", 1 / 1024, 1), ("RSS MiB", "rss_kib", 1 / 1024, 1),
                                               ("dirty MiB", "dirty_kib", 1 / 1024, 1),
                                               ("threads", "threads", 1, 0))]
    print_table("The main process after load, moxvale beside the floor, median (min-max)",
                ["figure", "moxvale", "floor"], rows)
    rows = [[name, "%.1f" % (rss / 1024), "%.1f" % (floor_rss / 1024), "%+.1f" % ((rss - floor_rss) / 1024),
             "%.1f" % (dirty / 1024), "%.1f" % (floor_dirty / 1024), "%+.1f" % ((dirty - floor_dirty) / 1024)]
            for name, rss, floor_rss, dirty, floor_dirty in differences(mains, floor_mains)]
    print_table("Where the main processes differ, by mapping, MiB, median",
                ["mapping", "moxvale RSS", "floor RSS", "RSS difference", "moxvale dirty", "floor dirty",
                 "dirty difference"], rows)
    names, rss, dirty = only_in_program(mains, floor_mains)
    print("Files only moxvale's main process maps: %.1f MiB resident, %.1f MiB dirty: %s" % (
        rss / 1024, dirty / 1024, ", ".join(names)))
