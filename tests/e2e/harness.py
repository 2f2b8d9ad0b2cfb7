"""End-to-end test harness: runs a program under its own X server with a window manager, a private
session bus and a throw-away home, serves it a test site on a loopback port, and watches it from
outside (the site's requests, the program's output and exit code, window geometry, screenshots).

Every process it starts is ended by its process group id when the test is done; every wait is
bounded. Standard library only."""

import http.server
import json
import os
import re
import shutil
import signal
import socketserver
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

from processes import children_of, leftover_processes  # noqa: F401 (leftover_processes is used as harness's)

DEFAULT_TIMEOUT = 30


class WaitTimeout(AssertionError):
    pass


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.1, what="the condition"):
    """Polls `predicate` until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise WaitTimeout("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(interval)


def end_process_group(process, grace=5):
    """Ends a process started with start_new_session=True, and everything in its group."""
    if process is None:
        return
    # The group is killed even when its leader ended at the first signal: what it started may not have.
    for number in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, number)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass


class LoopbackServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # A thousand downloads may connect at once.
    request_queue_size = 1024

    def handle_error(self, request, client_address):
        # Connections that a test cuts on purpose, or that the program drops when it ends, are no
        # fault of the site.
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)


def serve_loopback(port, handler):
    """Binds `handler` on 127.0.0.1:port and returns (server, thread), the thread not started yet.
    Another run of the same test (another build tree) may still hold the port for a while, so the
    bind is retried for up to 120 seconds."""
    deadline = time.monotonic() + 120
    while True:
        try:
            server = LoopbackServer(("127.0.0.1", port), handler)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)
    return server, threading.Thread(target=server.serve_forever, daemon=True)


class LoopbackSite:
    """What every test site shares: it serves on 127.0.0.1:port from `self.server` and
    `self.thread`, which the site sets up with serve_loopback."""

    @property
    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")


def page_script(name):
    """The text of a page script of tests/e2e/pages."""
    with open(os.path.join(PAGES, name)) as f:
        return f.read()


# A page script that reports a value to the test site: report(name, value).
REPORT_SCRIPT = page_script("report_query.js")


OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard/>
</openbox_config>
"""


class Desktop:
    """An X server (Xvfb, its own display number) with openbox and a throw-away home with the XDG
    folders. `env` is the environment for programs run on it."""

    def __init__(self, width=1280, height=1024):
        self.width = width
        self.height = height
        self.home_holder = tempfile.TemporaryDirectory(prefix="moxvale-e2e-")
        self.home = self.home_holder.name
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime_dir = os.path.join(self.home, "runtime")
        self.downloads = os.path.join(self.home, "Downloads")
        for folder in (self.data_home, self.config_home, os.path.join(self.home, ".cache"), self.downloads):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(self.runtime_dir, mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        with open(os.path.join(self.config_home, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.openbox_config = os.path.join(self.config_home, "openbox", "rc.xml")
        os.makedirs(os.path.dirname(self.openbox_config))
        with open(self.openbox_config, "w") as f:
            f.write(OPENBOX_CONFIG)
        self.xvfb = None
        self.openbox = None
        self.display = None

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (self.width, self.height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise WaitTimeout("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise AssertionError("Xvfb ended without a display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.openbox = subprocess.Popen(
            ["openbox", "--config-file", self.openbox_config, "--sm-disable"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_until(lambda: self._run(["wmctrl", "-m"]).returncode == 0, what="the window manager")
        return self

    def stop(self):
        end_process_group(self.openbox)
        end_process_group(self.xvfb)
        self.home_holder.cleanup()

    @property
    def env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
        }
        if self.display:
            env["DISPLAY"] = self.display
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def _run(self, command, timeout=DEFAULT_TIMEOUT):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=timeout)

    def tool(self, *command):
        done = self._run(list(command))
        if done.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(command), done.stderr.strip()))
        return done.stdout

    def windows(self):
        """The managed top-level windows as (id, title)."""
        done = self._run(["wmctrl", "-l"])
        found = []
        for line in done.stdout.splitlines():
            parts = line.split(None, 3)
            if len(parts) >= 3:
                found.append((parts[0], parts[3] if len(parts) > 3 else ""))
        return found

    def wait_for_window(self, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.windows(), timeout, what="a window")[0][0]

    def geometry(self, window):
        """(x, y, width, height) of the window's client area, in root coordinates."""
        out = self.tool("xdotool", "getwindowgeometry", "--shell", str(int(window, 16)))
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def states(self, window):
        out = self.tool("xprop", "-id", window, "_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_\w+", out))

    def move_resize(self, window, x, y, width, height):
        self.tool("wmctrl", "-i", "-r", window, "-e", "0,%d,%d,%d,%d" % (x, y, width, height))

    def maximize(self, window):
        self.tool("wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz")

    def close(self, window):
        self.tool("wmctrl", "-i", "-c", window)

    def screenshot(self):
        """The whole screen as (width, height, rgb bytes)."""
        path = os.path.join(self.home, "screen.ppm")
        self.tool("import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:" + path)
        with open(path, "rb") as f:
            data = f.read()
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        width, height = int(match.group(1)), int(match.group(2))
        return width, height, data[match.end():]

    def pixel(self, x, y):
        width, _, pixels = self.screenshot()
        offset = (y * width + x) * 3
        return tuple(pixels[offset:offset + 3])


class Program:
    """A program run inside dbus-run-session on a Desktop, in a process group of its own. Its
    standard output is collected line by line."""

    def __init__(self, desktop, command, env_changes=None):
        env = desktop.env
        for name, value in (env_changes or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.lines = []
        self.lock = threading.Lock()
        self.command = list(command)
        # A crash leaves its core dump here (the kernel writes it into the crashing process's working
        # folder), so that an abnormal end can be shown with a backtrace.
        self.core_folder = tempfile.mkdtemp(prefix="moxvale-cores-")
        self.reported = False
        self.process = subprocess.Popen(
            ["sh", "-c", 'ulimit -c unlimited 2>/dev/null; exec "$@"', "sh", "dbus-run-session", "--"]
            + self.command, env=env, cwd=self.core_folder, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.stderr_text = ""
        self.reader = threading.Thread(target=self._read_stdout, daemon=True)
        self.reader.start()
        self.err_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self.err_reader.start()

    def _read_stdout(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def _read_stderr(self):
        # Line by line, so that a test can wait for a message while the program runs.
        for line in self.process.stderr:
            self.stderr_text += line

    def output(self):
        with self.lock:
            return list(self.lines)

    def wait_for_line(self, predicate, timeout=DEFAULT_TIMEOUT):
        def found():
            for line in self.output():
                if predicate(line):
                    return [line]
            return None

        return wait_until(found, timeout, what="program output")[0]

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """The exit code; the program is ended and the test fails if it does not end in time."""
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            sys.stderr.write(self._live_backtrace())
            self.stop()
            raise WaitTimeout("the program did not end within %ss" % timeout)
        self._finish_readers()
        self._report_abnormal_end()
        return code

    def _finish_readers(self):
        self.reader.join(timeout=5)
        self.err_reader.join(timeout=5)
        for stream in (self.process.stdout, self.process.stderr):
            if not stream.closed and not (self.reader.is_alive() or self.err_reader.is_alive()):
                stream.close()

    def signal(self, number):
        """Sends a signal to the program itself (the child of dbus-run-session)."""
        children = children_of(self.process.pid)
        for pid in children:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"dbus-daemon" in f.read():
                    continue
            os.kill(pid, number)
            return
        raise AssertionError("no program process under the session")

    def stop(self):
        ended_by_itself = self.process.poll() is not None
        end_process_group(self.process)
        self._finish_readers()
        if ended_by_itself:
            self._report_abnormal_end()
        shutil.rmtree(self.core_folder, ignore_errors=True)

    def _program_pid(self):
        for pid in children_of(self.process.pid):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if b"dbus-daemon" not in f.read():
                        return pid
            except OSError:
                pass
        return None

    def _live_backtrace(self):
        """The threads of the still running program, for a program that does not end in time."""
        pid = self._program_pid()
        if pid is None:
            return ""
        return "The program (pid %d) is still running; its threads:\n%s" % (
            pid, _gdb(["-p", str(pid)]))

    def _report_abnormal_end(self):
        """Writes the exit and a backtrace of every core dump to the error output, once, when the
        program (or a process it started) ended by a signal. dbus-run-session reports a child ended
        by signal N as exit code 128 + N."""
        if self.reported:
            return
        code = self.process.returncode
        cores = sorted(name for name in os.listdir(self.core_folder) if name.startswith("core"))
        if not cores and not (code is not None and (code < 0 or code > 128)):
            return
        self.reported = True
        sys.stderr.write("\n%s ended with %s; error output:\n%s\n" % (self.command, code, self.stderr_text))
        for name in cores:
            sys.stderr.write(_core_backtrace(os.path.join(self.core_folder, name), self.command))


def _gdb(arguments, timeout=180):
    command = ["gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex", "info threads",
               "-ex", "thread apply all bt"] + arguments
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                              stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as error:
        return "(no backtrace: %s)\n" % error
    return done.stdout + done.stderr


def _core_backtrace(core, command):
    """A backtrace of every thread in a core dump. The executable is the one the core names, else
    the program of the command."""
    header = _gdb(["-c", core], timeout=60)
    found = re.search(r"Core was generated by `([^ ']+)", header)
    executable = found.group(1) if found else ""
    if not os.path.isfile(executable):
        candidates = [part for part in command if os.path.isabs(part) and os.path.isfile(part)]
        executable = candidates[-1] if candidates else ""
    arguments = [executable, core] if executable else ["-c", core]
    return "Backtrace of %s (%s):\n%s\n" % (core, executable or "unknown executable", _gdb(arguments))


def read_placement_file(path):
    """Decodes a window state file: {label: dict of the fields}."""
    with open(path, "rb") as f:
        data = f.read()
    (count,) = struct.unpack_from("<Q", data, 0)
    offset = 8
    entries = {}
    for _ in range(count):
        (length,) = struct.unpack_from("<Q", data, offset)
        offset += 8
        label = data[offset:offset + length].decode()
        offset += length
        width, height, x, y, px, py, maximized, visible, decorated, fullscreen = struct.unpack_from(
            "<ddiiiiBBBB", data, offset)
        offset += struct.calcsize("<ddiiiiBBBB")
        entries[label] = {"width": width, "height": height, "x": x, "y": y, "previous_x": px, "previous_y": py,
                          "maximized": maximized, "visible": visible, "decorated": decorated,
                          "fullscreen": fullscreen}
    if offset != len(data):
        raise AssertionError("trailing bytes in the state file")
    return entries


def write_placement_file(path, entries):
    data = struct.pack("<Q", len(entries))
    for label, e in entries.items():
        raw = label.encode()
        data += struct.pack("<Q", len(raw)) + raw
        data += struct.pack("<ddiiiiBBBB", e["width"], e["height"], e["x"], e["y"], e["previous_x"],
                            e["previous_y"], e["maximized"], e["visible"], e["decorated"], e["fullscreen"])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def page(body_script, title="Moxvale test", background="#0080ff"):
    """An HTML page with the report() helper and a script of its own."""
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>"
            "<style>html,body{margin:0;height:100%%;background:%s}</style>"
            "<script>%s</script><script>%s</script></head><body></body></html>"
            % (title, background, REPORT_SCRIPT, body_script))


def json_dumps(value):
    return json.dumps(value, separators=(",", ":"))


def register_recording_opener(desktop):
    """Makes a recording program the desktop's default handler for every scheme a page may hand to
    the system browser, for those it must not (file, data, javascript, a custom scheme) and for plain
    files, so that every launch shows up as a line of the returned file."""
    record = os.path.join(desktop.home, "opened.txt")
    script = os.path.join(desktop.home, "record-opened")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % record)
    os.chmod(script, stat.S_IRWXU)
    types = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "x-scheme-handler/tel",
             "x-scheme-handler/javascript", "x-scheme-handler/x-moxvale-test", "x-scheme-handler/data",
             "x-scheme-handler/file", "text/plain", "text/html", "application/octet-stream"]
    applications = os.path.join(desktop.data_home, "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "moxvale-test-opener.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=%s %%u\nMimeType=%s;\n"
                % (script, ";".join(types)))
    with open(os.path.join(desktop.config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n")
        for kind in types:
            f.write("%s=moxvale-test-opener.desktop\n" % kind)
    return record


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()
