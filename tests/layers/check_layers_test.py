"""The layer check on a small tree: includes downwards pass, every other include is named.

Compiled-in texts (<embedded/LAYER/NAME.hpp>) pass only in their own layer: a text of a layer the
file may otherwise include (main and app's page script), of a lower one (json and shell's) and one
that names no layer at all are each named, in either include form."""
import pathlib
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURE = pathlib.Path(__file__).resolve().parent / "src"


class LayerCheck(unittest.TestCase):
    def run_check(self, folder):
        return subprocess.run([sys.executable, str(ROOT / "tools" / "check_layers.py"), str(folder)],
                              capture_output=True, text=True, timeout=30)

    def test_includes_upwards_and_outside_the_layers_are_each_named(self):
        result = self.run_check(FIXTURE)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(sorted(result.stdout.splitlines()), sorted([
            "app/config.cpp:2: app/config may not include util/startup.hpp (util)",
            "json/reader.cpp:3: json may not include embedded/shell/config.hpp (shell's own text)",
            "main/start.cpp:4: main may not include shell/gtk/app_impl.hpp (shell/gtk)",
            "main/start.cpp:5: main may not include embedded/app/page_script.hpp (app's own text)",
            "shell/frame.cpp:1: includes widgets.hpp, which lies in no layer",
            "shell/gtk/view.cpp:2: shell/gtk may not include util/notices.hpp (util)",
            "shell/gtk/view.cpp:4: shell/gtk may not include embedded/app/page_script.hpp (app's own text)",
            "shell/gtk/view.cpp:5: includes embedded/app_config.hpp, which lies in no layer",
            "stray.hpp: lies in no layer",
        ]))

    def test_a_folder_without_sources_is_an_error_not_a_pass(self):
        result = self.run_check(FIXTURE / "missing")
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
