#!/usr/bin/env bash
# Fails when a C or C++ file of the repository differs from what clang-format 14 makes of it with
# the repository's .clang-format, and names the files. The layer check's fixture tree keeps its
# include order, which its test reads by line.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.c' '*.h' ':!tests/layers/src')
clang-format-14 --dry-run --Werror "${files[@]}"
