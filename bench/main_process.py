"""Where a program's own process (not WebKit's) holds its memory: its resident and dirty (written,
private) memory summed by what is mapped, so two programs on the same stack can be set side by side
mapping by mapping. These two are the fair measures between them: a shared library's PSS also
depends on how many other processes on the machine map it."""

import os
import re
import statistics

from processes import mappings_kib, pss_kib, status_kib, thread_count


def mapping_group(what):
    """A file by its name without version ("libgtk-3"), a kernel-named area ("[heap]"), or
    "anonymous" for memory with no name (malloc arenas of threads, thread stacks, the JIT)."""
    if not what:
        return "anonymous"
    if what.startswith("["):
        return what
    name = os.path.basename(what.replace(" (deleted)", ""))
    return re.sub(r"\.so(\.[0-9.]+)?$", "", name) or name


def main_process_figures(pid):
    rss, dirty = {}, {}
    for what, resident, _, written in mappings_kib(pid):
        group = mapping_group(what)
        rss[group] = rss.get(group, 0) + resident
        dirty[group] = dirty.get(group, 0) + written
    return {"pss_kib": pss_kib(pid), "rss_kib": status_kib(pid, "VmRSS"), "dirty_kib": sum(dirty.values()),
            "threads": thread_count(pid), "rss_groups": rss, "dirty_groups": dirty}


def median_groups(samples, kind):
    """{group: median KiB} over several main_process_figures, a group absent from a sample counting 0."""
    names = set().union(*(sample[kind] for sample in samples))
    return {name: statistics.median(sample[kind].get(name, 0) for sample in samples) for name in names}


def differences(program, floor, least_kib=256):
    """[(group, program RSS, floor RSS, program dirty, floor dirty)] in KiB, of the groups whose
    resident or dirty memory differs by at least `least_kib`, largest difference first."""
    rss = [median_groups(program, "rss_groups"), median_groups(floor, "rss_groups")]
    dirty = [median_groups(program, "dirty_groups"), median_groups(floor, "dirty_groups")]
    rows = []
    for name in set(rss[0]) | set(rss[1]):
        row = (name, rss[0].get(name, 0), rss[1].get(name, 0), dirty[0].get(name, 0), dirty[1].get(name, 0))
        if max(abs(row[1] - row[2]), abs(row[3] - row[4])) >= least_kib:
            rows.append(row)
    rows.sort(key=lambda row: -max(row[1] - row[2], row[3] - row[4]))
    return rows


def only_in_program(program, floor):
    """(names, RSS KiB, dirty KiB) of the files that only the program's process maps."""
    rss = [median_groups(program, "rss_groups"), median_groups(floor, "rss_groups")]
    dirty = median_groups(program, "dirty_groups")
    names = sorted((name for name in rss[0] if rss[0][name] and not rss[1].get(name) and not name.startswith("[")),
                   key=lambda name: -rss[0][name])
    return names, sum(rss[0][name] for name in names), sum(dirty.get(name, 0) for name in names)
