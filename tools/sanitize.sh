#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer + UndefinedBehaviorSanitizer (leak detection on) in
# build-asan/ and runs them, together with the page-script tests, there. The end-to-end tests run
# GTK and WebKit, which are not built for the sanitizers, and are left to the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
cmake -S . -B "$build" -DMOXVALE_WERROR=ON -DMOXVALE_SANITIZE=ON -DMOXVALE_BENCH=OFF >/dev/null
mapfile -t unit_tests < <(sed -n 's/^moxvale_unit_test(\([A-Za-z0-9_]*\).*/\1/p' tests/unit/CMakeLists.txt)
# The braces keep the filter's own status out of the pipeline's, so a failed build fails the script.
cmake --build "$build" -j"$(nproc)" --target "${unit_tests[@]}" 2>&1 \
    | { grep -vE '^\[ *[0-9]+%\]|^(Consolidate|Scanning|Built target|Generating|Embedding)' || true; }

# Every report ends the test process with a failure; a leak at exit is a report too.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="report_objects=1"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600 -E '^(e2e_|windows_resources$)'
