#!/usr/bin/python3
"""Start-up stops of the real program: the message on standard error, exit code 101, and what
exists in the data folder afterwards. Each variant program carries its own compiled-in texts."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv.pop(1)


def run(program, env_changes, timeout=60, display=False):
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY")}
    env.update(env_changes)
    env["NO_AT_BRIDGE"] = "1"
    command = [os.path.join(BUILD, program)]
    if display:
        command = ["xvfb-run", "-a", "dbus-run-session", "--"] + command
    done = subprocess.run(command, env=env, capture_output=True, timeout=timeout, text=True)
    return done.returncode, done.stderr


class StartupStops(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.home.name, "data")
        os.mkdir(self.data)
        self.env = {"HOME": self.home.name, "XDG_DATA_HOME": self.data, "XDG_RUNTIME_DIR": self.home.name}

    def tearDown(self):
        self.home.cleanup()

    def test_unreadable_app_configuration_stops_before_the_data_directory(self):
        code, err = run("moxvale_startup_bad_text", self.env)
        self.assertEqual(code, 101)
        self.assertEqual(err, 'Failed to parse vexa config: Error("duplicate field `windows`", line: 12, column: 17)\n')
        self.assertFalse(os.path.exists(os.path.join(self.data, "Moxvale")))

    def test_empty_window_list_stops_after_making_the_data_directory(self):
        for attempt in ("fresh", "again"):
            with self.subTest(attempt=attempt):
                code, err = run("moxvale_startup_empty_windows", self.env)
                self.assertEqual(code, 101)
                self.assertEqual(err, "At least one window configuration is required\n")
                self.assertTrue(os.path.isdir(os.path.join(self.data, "Moxvale")))

    def test_a_file_at_the_data_directory_path_counts_as_present(self):
        path = os.path.join(self.data, "Moxvale")
        with open(path, "w") as f:
            f.write("keep")
        code, err = run("moxvale_startup_empty_windows", self.env)
        self.assertEqual((code, err), (101, "At least one window configuration is required\n"))
        with open(path) as f:
            self.assertEqual(f.read(), "keep")

    def test_missing_folders_above_the_data_directory_are_created_privately(self):
        missing_parent = os.path.join(self.home.name, "absent", "share")
        code, err = run("moxvale_startup_empty_windows", dict(self.env, XDG_DATA_HOME=missing_parent))
        self.assertEqual((code, err), (101, "At least one window configuration is required\n"))
        for folder in ("absent", "absent/share", "absent/share/Moxvale"):
            path = os.path.join(self.home.name, folder)
            self.assertTrue(os.path.isdir(path), folder)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o700, folder)

    def test_a_folder_that_cannot_be_made_stops_with_its_path(self):
        in_the_way = os.path.join(self.home.name, "plain-file")
        with open(in_the_way, "w") as f:
            f.write("in the way")
        data_home = os.path.join(in_the_way, "share")
        code, err = run("moxvale_startup_empty_windows", dict(self.env, XDG_DATA_HOME=data_home))
        self.assertEqual(code, 101)
        self.assertEqual(err, "Can't create dir " + os.path.join(data_home, "Moxvale") + "\n")

    def test_without_xdg_data_home_the_home_share_folder_is_used(self):
        share = os.path.join(self.home.name, ".local", "share")
        os.makedirs(share)
        for value in (None, ""):
            with self.subTest(xdg_data_home=value):
                env = dict(self.env)
                del env["XDG_DATA_HOME"]
                if value is not None:
                    env["XDG_DATA_HOME"] = value
                code, _ = run("moxvale_startup_empty_windows", env)
                self.assertEqual(code, 101)
                self.assertTrue(os.path.isdir(os.path.join(share, "Moxvale")))

    def test_unknown_url_type_stops_in_the_setup_hook(self):
        code, err = run("moxvale_startup_bad_url_type", self.env, display=True)
        self.assertEqual(code, 101)
        self.assertIn("url type can only be web or local\n", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
