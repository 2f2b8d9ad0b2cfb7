"""What /proc says about running processes: who they are, whose children, and how much memory they
hold. The end-to-end harness and the benchmarks both read processes through this module. Standard
library only."""

import os


def process_stats():
    """(pid, state, parent pid, process group, command name) of every process now running."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may itself hold spaces and parentheses.
        name = text[text.find("(") + 1:text.rfind(")")]
        fields = text[text.rfind(")") + 2:].split()
        yield int(entry), fields[0], int(fields[1]), int(fields[2]), name


def children_of(pid):
    return [child for child, _, parent, _, _ in process_stats() if parent == pid]


def leftover_processes(root_pids):
    """Processes still in any of the given process groups."""
    return [pid for pid, state, _, group, _ in process_stats() if state != "Z" and group in root_pids]


def program_tree(session_pid):
    """{pid: command name} of the program under a dbus-run-session and all its descendants, without
    the session's bus."""
    live = {pid: (parent, name) for pid, state, parent, _, name in process_stats() if state != "Z"}
    children = {}
    for pid, (parent, _) in live.items():
        children.setdefault(parent, []).append(pid)
    roots = [pid for pid in children.get(session_pid, []) if live[pid][1] != "dbus-daemon"]
    tree = {}
    while roots:
        pid = roots.pop()
        tree[pid] = live[pid][1]
        roots.extend(children.get(pid, []))
    return tree


def main_process(tree):
    """The program's own process in a tree from program_tree: the one WebKit did not start."""
    return [pid for pid, name in tree.items() if not name.startswith("WebKit")][0]


def status_kib(pid, field):
    """A size field of /proc/PID/status (VmRSS, VmHWM, ...) in KiB; 0 once the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    """The proportional set size of a process in KiB; 0 once the process is gone."""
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


def mappings_kib(pid):
    """[(what, rss KiB, pss KiB, private dirty KiB)] of every mapping of a process, from
    /proc/PID/smaps. `what` is the mapped file's path or the kernel's name ("[heap]", "[stack]"),
    and "" for anonymous memory. Resident and private dirty memory are the process's own figures:
    unlike PSS and private clean memory, they do not change with what other processes on the
    machine map."""
    found = []
    current = None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                first = line.split(None, 1)[0]
                if not first.endswith(":"):
                    parts = line.split(None, 5)
                    current = [parts[5].strip() if len(parts) > 5 else "", 0, 0, 0]
                    found.append(current)
                elif first == "Rss:":
                    current[1] = int(line.split()[1])
                elif first == "Pss:":
                    current[2] = int(line.split()[1])
                elif first == "Private_Dirty:":
                    current[3] = int(line.split()[1])
    except OSError:
        return []
    return [tuple(entry) for entry in found]


def thread_count(pid):
    try:
        return len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        return 0
