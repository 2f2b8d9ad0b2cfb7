#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test: the fuzz targets for a
# bounded time, the unit and page-script tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the whole suite (unit, page-script, end-to-end) in the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
bash tools/fuzz.sh
bash tools/sanitize.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
