#!/usr/bin/env bash
# Configures and builds Moxvale and its tests in build/ (warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DMOXVALE_WERROR=ON >/dev/null
# The braces keep the filter's own status out of the pipeline's, so a failed build fails the script.
cmake --build build -j"$(nproc)" 2>&1 \
    | { grep -vE '^\[ *[0-9]+%\]|^(Consolidate|Scanning|Built target|Generating|Embedding)' || true; }
