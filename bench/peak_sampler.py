"""The largest summed PSS of a program's process tree while something runs."""

import threading
import time

from processes import program_tree, pss_kib


class PssSampler:
    """Samples the summed PSS of the tree under a dbus-run-session until stopped."""

    def __init__(self, session_pid, interval=0.05):
        self.session_pid = session_pid
        self.interval = interval
        self.peak_kib = 0
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            total = sum(pss_kib(pid) for pid in program_tree(self.session_pid))
            self.peak_kib = max(self.peak_kib, total)
            time.sleep(self.interval)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak_kib
