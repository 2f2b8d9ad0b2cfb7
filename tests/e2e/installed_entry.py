#!/usr/bin/python3
"""The per-user install: `cmake --install BUILD --prefix PREFIX` places the program, a desktop entry
and the icons, and the installed entry, launched the way a desktop launches it, starts the installed
program from an empty home. The product's compiled-in start address is a site on the internet, so
the test runs, with its X server and the launched program, in a network namespace of its own with
no route anywhere: the program shows the web view's error page, and nothing leaves the machine.

    installed_entry.py CMAKE BUILD_DIR [unittest arguments]"""

import filecmp
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def no_network_prefix():
    """A command prefix that runs its command in a new network namespace."""
    if os.geteuid() == 0:
        return ["unshare", "--net", "--"]
    return ["unshare", "--map-root-user", "--net", "--"]


# The X server shares the program's namespace: a client in another network namespace cannot reach the
# server's abstract socket and falls back to the socket file in /tmp/.X11-unix, which a server of the
# same display number in yet another namespace may have taken over.
if os.environ.get("MOXVALE_E2E_OWN_NETWORK") != "1":
    os.environ["MOXVALE_E2E_OWN_NETWORK"] = "1"
    os.execvp(no_network_prefix()[0], no_network_prefix() + [sys.executable] + sys.argv)

CMAKE, BUILD = sys.argv.pop(1), sys.argv.pop(1)
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The web process's document.domain guard, installed beside the program.
GUARD = "libmoxvale-domain-guard.so"
# The PATH a desktop session may well have: no per-user bin folder in it.
SESSION_PATH = "/usr/bin:/bin"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def window_pids(desktop):
    """{window id: pid} of the managed windows, from wmctrl -lp."""
    done = subprocess.run(["wmctrl", "-lp"], env=desktop.env, capture_output=True, text=True, timeout=30)
    found = {}
    for line in done.stdout.splitlines():
        parts = line.split(None, 4)
        if len(parts) >= 3 and parts[2].isdigit():
            found[parts[0]] = int(parts[2])
    return found


def descendants(pid):
    """The pids of the processes below `pid`."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                for child in f.read().split():
                    found += [int(child)] + descendants(int(child))
    except OSError:
        pass
    return found


def maps_of(pid):
    try:
        with open("/proc/%d/maps" % pid) as f:
            return f.read()
    except OSError:
        return ""


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class InstalledEntry(unittest.TestCase):
    def setUp(self):
        holder = tempfile.TemporaryDirectory(prefix="moxvale-install-")
        self.addCleanup(holder.cleanup)
        # A home whose name holds a space, as many do.
        self.user_home = os.path.join(holder.name, "Jane Doe")
        os.mkdir(self.user_home)
        self.prefix = os.path.join(self.user_home, ".local")
        done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", self.prefix], capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.program = os.path.join(self.prefix, "bin", "moxvale")
        self.entry_path = os.path.join(self.prefix, "share", "applications", "moxvale.desktop")
        self.guard = os.path.join(self.prefix, "lib", "moxvale", "web-extensions", GUARD)

    def load_entry(self):
        old_path = os.environ.get("PATH")
        os.environ["PATH"] = SESSION_PATH
        try:
            # GLib refuses an entry whose Exec names no program it can find.
            return Gio.DesktopAppInfo.new_from_filename(self.entry_path)
        finally:
            os.environ["PATH"] = old_path

    def test_install_places_the_program_the_entry_and_the_icons(self):
        self.assertTrue(os.access(self.program, os.X_OK))
        self.assertTrue(filecmp.cmp(self.program, os.path.join(BUILD, "moxvale"), shallow=False))
        self.assertTrue(filecmp.cmp(self.guard, os.path.join(BUILD, "web-extensions", GUARD), shallow=False))
        entry = self.load_entry()
        self.assertIsNotNone(entry, "the entry's Exec names no program found with PATH=" + SESSION_PATH)
        self.assertEqual(shlex.split(entry.get_commandline()), [self.program])
        self.assertEqual(entry.get_name(), "Moxvale")
        self.assertEqual(entry.get_startup_wm_class(), "moxvale")
        self.assertTrue(entry.should_show())
        self.assertEqual(entry.get_string("Icon"), "moxvale")
        for size in ICON_SIZES:
            icon = os.path.join(self.prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                                "moxvale.png")
            self.assertEqual(png_size(icon), (size, size), icon)

    def test_launching_the_entry_starts_the_installed_program_from_an_empty_home(self):
        desktop = harness.Desktop().start()
        self.addCleanup(desktop.stop)
        home = os.path.join(self.user_home, "fresh")
        os.mkdir(home)
        env = {"PATH": SESSION_PATH, "HOME": home, "DISPLAY": desktop.display, "NO_AT_BRIDGE": "1"}
        launcher = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c", 'gio launch "$1" && exec sleep 600', "sh", self.entry_path],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.addCleanup(harness.end_process_group, launcher)

        def launched():
            if launcher.poll() is not None:
                raise AssertionError("the launch ended: " + launcher.stdout.read())
            return window_pids(desktop)

        window, pid = list(harness.wait_until(launched, timeout=60, what="the launched window").items())[0]
        self.addCleanup(lambda: running(pid) and os.kill(pid, 9))
        self.assertEqual(os.readlink("/proc/%d/exe" % pid), self.program)
        self.assertIn('"moxvale"', desktop.tool("xprop", "-id", window, "WM_CLASS"))
        self.assertTrue(os.path.isdir(os.path.join(home, ".local", "share", "Moxvale")))
        # Its web process runs with the installed guard loaded.
        harness.wait_until(lambda: any(self.guard in maps_of(child) for child in descendants(pid)),
                           what="the guard in a web process")

        desktop.close(window)
        harness.wait_until(lambda: not running(pid), what="the program's end")
        placement = os.path.join(home, ".local", "share", "com.vexa.411dda", ".window-state.bin")
        self.assertEqual(list(harness.read_placement_file(placement)), ["vexa"])


    def test_a_program_without_its_guard_beside_it_builds_no_window(self):
        # A copy of a program built with a loopback start address, in a folder with no guard: no
        # network namespace is needed, and one would hide the display's socket.
        program = os.path.join(self.user_home, "bin", "moxvale_e2e_hostile")
        os.mkdir(os.path.dirname(program))
        shutil.copy2(os.path.join(BUILD, "moxvale_e2e_hostile"), program)
        desktop = harness.Desktop().start()
        self.addCleanup(desktop.stop)
        home = os.path.join(self.user_home, "fresh")
        os.mkdir(home)
        env = {"PATH": SESSION_PATH, "HOME": home, "DISPLAY": desktop.display, "NO_AT_BRIDGE": "1"}
        done = subprocess.run(["dbus-run-session", "--", program], env=env, capture_output=True, text=True,
                              timeout=120)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("Failed to build window: the web process guard %s is missing beside the program\n" % GUARD,
                      done.stdout + done.stderr)
        self.assertEqual(window_pids(desktop), {})

if __name__ == "__main__":
    unittest.main()
