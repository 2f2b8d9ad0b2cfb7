"""What every figure runs in: one X server with openbox (tests/e2e/harness.py's Desktop), the
benchmark's loopback site, a scratch folder with the body file, and programs started as a new user
would start them, each on a profile of its own that nothing has used before."""

import json
import os
import tempfile

import harness
from bench_site import BenchSite
from processes import leftover_processes

HERE = os.path.dirname(os.path.abspath(__file__))
BODY_MIB = 1024
BLOB_SIZE = 16 * 1024 * 1024


def bench_user_agent():
    """The user agent compiled into the benchmark's program, which the floor is given too."""
    with open(os.path.join(HERE, "configs", "bench_app.json")) as f:
        return json.load(f)["user_agent"]["linux"]


class Session:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.scratch = tempfile.TemporaryDirectory(prefix="moxvale-bench-")
        self.body_file = os.path.join(self.scratch.name, "body.bin")
        with open(self.body_file, "wb") as f:
            chunk = os.urandom(1024 * 1024)
            for _ in range(BODY_MIB):
                f.write(chunk)
        self.site = BenchSite(self.body_file, BLOB_SIZE).start()
        self.desktop = harness.Desktop().start()
        self.profiles = 0
        self.results = {}

    def close(self):
        self.site.stop()
        self.desktop.stop()
        self.scratch.cleanup()

    def fresh_profile(self):
        """An empty data folder, given to a program as its XDG_DATA_HOME: the product and the floor
        keep their website data under it, chromium its user data folder. The shared cache folder
        keeps only what every program on the machine shares (fonts, the media registry)."""
        self.profiles += 1
        folder = os.path.join(self.scratch.name, "profile-%d" % self.profiles)
        os.makedirs(folder)
        return folder

    def start(self, command, env_changes=None, profile=None):
        """Starts `command` on the desktop with `profile` (a fresh one unless given) as its data folder."""
        env = {"XDG_DATA_HOME": profile or self.fresh_profile()}
        env.update(env_changes or {})
        return harness.Program(self.desktop, command, env)

    def product(self):
        return self.args.program or os.path.join(self.build, "moxvale_bench")

    def product_env(self):
        return dict(item.split("=", 1) for item in self.args.program_env.split())

    def floor(self):
        return [os.path.join(self.build, "bench", "minimal_webview"), "--user-agent=" + bench_user_agent()]

    def clear_downloads(self):
        for name in os.listdir(self.desktop.downloads):
            os.unlink(os.path.join(self.desktop.downloads, name))

    def downloads(self):
        """{name: size} of the download folder."""
        folder = self.desktop.downloads
        return {name: os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)}


def stop_program(program):
    group = program.process.pid
    program.stop()
    harness.wait_until(lambda: not leftover_processes([group]), 30, what="the program's processes to end")
