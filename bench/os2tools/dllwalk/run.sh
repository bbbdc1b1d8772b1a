#!/usr/bin/env bash
# Builds dllwalk, then lists generated trees of 1,000 and 10,000 LX modules (bench.py):
# the time per module should stay the same, and every module file is opened once.
#   bench/os2tools/dllwalk/run.sh [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$here"
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target dllwalk
python3 bench/os2tools/dllwalk/bench.py build-bench/bin/dllwalk build-bench/lxtrees "${1:-5}"
