"""Where a program's own process (not WebKit's) holds its memory: its PSS summed by what is
mapped, so two programs on the same stack can be set side by side mapping by mapping."""

import os
import re
import statistics

from processes import mappings_kib, pss_kib, status_kib, thread_count


def mapping_group(what):
    """A library by its name without version ("libcurl"), a kernel-named area ("[heap]"), or
    "anonymous" for memory with no name (malloc arenas of threads, thread stacks, the JIT)."""
    if not what:
        return "anonymous"
    if what.startswith("["):
        return what
    name = os.path.basename(what.replace(" (deleted)", ""))
    return re.sub(r"\.so(\.[0-9.]+)?$", "", name) or name


def main_process_figures(pid):
    groups = {}
    for what, _, pss, _ in mappings_kib(pid):
        group = mapping_group(what)
        groups[group] = groups.get(group, 0) + pss
    return {"pss_kib": pss_kib(pid), "rss_kib": status_kib(pid, "VmRSS"), "threads": thread_count(pid),
            "groups": groups}


def median_groups(samples):
    """{group: median PSS KiB} over several main_process_figures, a group absent from a sample counting 0."""
    names = set().union(*(sample["groups"] for sample in samples))
    return {name: statistics.median(sample["groups"].get(name, 0) for sample in samples) for name in names}


def differences(program, floor, least_kib=200):
    """[(group, program KiB, floor KiB)] of the groups that differ by at least `least_kib`, largest
    difference first."""
    program_groups = median_groups(program)
    floor_groups = median_groups(floor)
    rows = []
    for name in set(program_groups) | set(floor_groups):
        mine, theirs = program_groups.get(name, 0), floor_groups.get(name, 0)
        if abs(mine - theirs) >= least_kib:
            rows.append((name, mine, theirs))
    rows.sort(key=lambda row: row[2] - row[1])
    return rows
