"""Figures of the real program in its window, each measured beside the program it is compared with,
interleaved run by run on one X server, every program started on a fresh profile:

  startup   time from process start to the page's load event and the PSS of the process tree after
            load: the product, the floor (the least WebKitGTK program, with the product's web view
            settings) and chromium --app; and where the product's own process holds more than the floor's
  download  download_file in the real window: 256 MiB beside curl -o, and a 1 GiB body's memory
  blob      files made in the page (1, 16, 256 MiB blobs, a 16 MiB data address) clicked until the file is
            complete, beside the floor's own download of the same anchor, with the road step by step

Writes the raw figures as JSON (--json) and prints one table per figure. The programs run as the
end-to-end tests run them (tests/e2e/harness.py): Xvfb with openbox, dbus-run-session, a throw-away
home. Standard library only."""

import argparse
import json
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import blob_figure  # noqa: E402
import download_figure  # noqa: E402
import reader_table  # noqa: E402
import startup_figure  # noqa: E402
from session import Session  # noqa: E402

FIGURES = {"startup": startup_figure, "download": download_figure, "blob": blob_figure}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder with moxvale_bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="startup,download,blob")
    parser.add_argument("--explore", action="store_true", help="add the floor with one web view setting changed")
    parser.add_argument("--row", action="append", default=[],
                        help="an extra start-up row: 'LABEL|NAME=VALUE ...|COMMAND ARGS'")
    parser.add_argument("--json", help="where to write the raw figures")
    parser.add_argument("--program", help="another build of moxvale_bench for the download and blob figures")
    parser.add_argument("--program-env", default="", help="'NAME=VALUE ...' for that program")
    parser.add_argument("--reader-json", help="reader_bench's JSON output, printed as the first table")
    parser.add_argument("--params-json", help="params_bench's JSON output, for the reader's memory")
    args = parser.parse_args()
    chosen = [name for name in args.only.split(",") if name]
    unknown = [name for name in chosen if name not in FIGURES]
    if unknown:
        parser.error("no figure named " + ", ".join(unknown))

    session = Session(args)
    try:
        for name in chosen:
            session.results[name] = FIGURES[name].measure(session)
    finally:
        session.close()
    if args.reader_json:
        reader_table.show(args.reader_json, args.params_json)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(session.results, f, indent=1)
    for name in chosen:
        FIGURES[name].show(session.results[name], args.runs)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
