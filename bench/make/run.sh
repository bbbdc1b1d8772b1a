#!/usr/bin/env bash
# Builds make, then measures it against ninja on generated graphs (bench.py) and a
# recursive build against the same compiles in one makefile (recursive.py).
#   bench/make/run.sh [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
if ! command -v ninja >/dev/null; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q && $sudo apt-get install -y -q ninja-build
fi
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target make_program
python3 bench/make/bench.py build-bench/bin/make build-bench/graphs "${1:-5}"
python3 bench/make/recursive.py build-bench/bin/make build-bench/graphs "${1:-5}"
