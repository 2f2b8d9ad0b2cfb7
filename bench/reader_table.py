"""The argument reader's figures from reader_bench and params_bench (Google Benchmark's JSON
output), as one table."""

import json

from tables import print_table


def show(reader_path, params_path):
    with open(reader_path) as f:
        report = json.load(f)
    rates = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") == "aggregate":
            name = entry["run_name"].split("/")[0]
            rates.setdefault(name, {})[entry["aggregate_name"]] = entry["MB_per_s"]
    repetitions = report["benchmarks"][0].get("repetitions", 0)
    reference = rates["SimdjsonDom"]["median"]
    labels = {"OwnReader": "own reader: arguments text to BinaryDownloadParams",
              "SimdjsonDom": "simdjson DOM parse (3.0.1, parser kept warm)",
              "SimdjsonDomToBytes": "simdjson DOM parse + walk to bytes"}
    rows = [[labels.get(name, name), "%.0f (%.0f-%.0f)" % (r["median"], r["min"], r["max"]),
             "%.2fx" % (r["median"] / reference)] for name, r in rates.items()]
    rows.sort(key=lambda row: row[0] != labels["OwnReader"])
    extra = ""
    if params_path:
        with open(params_path) as f:
            params = json.load(f)["benchmarks"][0]
        extra = "; the reading needs %.1f MB beyond the %.1f MB text (%.2f per text byte)" % (
            params["peak_extra_MB"], params["text_MB"], params["peak_extra_per_text"])
    print_table("Reading the binary argument of a 16 MiB file (%.1f MB of JSON), one core, %d interleaved "
                "repetitions, MB/s median (min-max)" % (report["benchmarks"][0]["text_MB"], repetitions),
                ["reader", "MB/s", "vs simdjson DOM"], rows)
    print("goal: the own reader at least 0.40x simdjson's DOM parse" + extra)
