#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (CMake Release) and prints every figure as a table:
# the argument reader beside simdjson on one core, then start-up, download_file and
# download_file_by_binary in the real window (bench/window_bench.py), every program started on a
# fresh profile. Takes about ten minutes. Builds with 4 jobs unless BENCH_JOBS says otherwise.
#
#   bash bench/run.sh [--runs N] [--only startup,download,blob] [--explore]
#
# Options after the script's name go to bench/window_bench.py. Raw figures are written to
# build-bench/bench-results/.
set -euo pipefail
cd "$(dirname "$0")/.."

# simdjson is the reference for the reader's speed (tools/setup.sh installs it on a fresh machine);
# the curl tool is download_file's reference, and the program itself does not need it.
for package in libsimdjson-dev curl; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >/dev/null
        apt-get install -y -qq --no-install-recommends "$package" >/dev/null
    fi
done

build=build-bench
results="$build/bench-results"
# Warnings stay warnings here: g++ 12 at -O3 reports a false -Wrestrict inside libstdc++'s string
# code, which would stop a Release build with -Werror.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOXVALE_TESTS=OFF -DMOXVALE_WERROR=OFF \
    -DMOXVALE_TIMING_MARKS=ON >/dev/null
cmake --build "$build" --target moxvale_bench minimal_webview reader_bench params_bench -j"${BENCH_JOBS:-4}" >/dev/null
mkdir -p "$results"

# One core, the same for every reader, and the readers interleaved in random order.
core=$(($(nproc) - 1))
taskset -c "$core" "$build/bench/reader_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out_format=json \
    --benchmark_out="$results/reader.json" >/dev/null 2>&1
taskset -c "$core" "$build/bench/params_bench" --benchmark_format=json --benchmark_out_format=json \
    --benchmark_out="$results/params.json" >/dev/null 2>&1

/usr/bin/python3 bench/window_bench.py --build "$build" --json "$results/window.json" \
    --reader-json "$results/reader.json" --params-json "$results/params.json" "$@"
