#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 in build-fuzz/ and runs each one for a bounded time on
# its seed corpus in fuzz/corpus/, with AddressSanitizer, UndefinedBehaviorSanitizer and leak
# detection. Any crash, sanitizer report, leak or time-out fails the script; the input that caused
# it is kept in build-fuzz/fuzz/artifacts/.
#
#   tools/fuzz.sh                      every target for FUZZ_SECONDS (default 20) seconds, in parallel
#   tools/fuzz.sh vexa_config          one target
#   FUZZ_SECONDS=3600 tools/fuzz.sh    a long run
#
# The inputs a run finds are kept in build-fuzz/fuzz/corpus/<target>/ and used again by the next
# run; the committed seeds are never written to.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"
build=build-fuzz
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(vexa_config command_params placement_file)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DMOXVALE_TESTS=OFF -DMOXVALE_BENCH=OFF >/dev/null
# The braces keep the filter's own status out of the pipeline's, so a failed build fails the script.
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" 2>&1 \
    | { grep -vE '^\[ *[0-9]+%\]|^(Consolidate|Scanning|Built target|Generating|Embedding)' || true; }

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
out="$build/fuzz"
mkdir -p "$out/artifacts" "$out/logs"

pids=()
for target in "${targets[@]}"; do
    mkdir -p "$out/corpus/$target"
    dictionary=()
    case "$target" in vexa_config | command_params) dictionary=(-dict=fuzz/json.dict) ;; esac
    # New inputs go to the first corpus folder only, so the seeds stay as committed.
    "$out/fuzz_$target" "$out/corpus/$target" "fuzz/corpus/$target" "${dictionary[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$target-" >"$out/logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$out/logs/$target.log" | grep -oE '[0-9]+$' || echo "?")
        echo "fuzz $target: ${seconds}s, $runs inputs, no findings"
    else
        failed=1
        echo "fuzz $target: FAILED (log: $out/logs/$target.log)"
        tail -n 40 "$out/logs/$target.log"
    fi
done
exit "$failed"
