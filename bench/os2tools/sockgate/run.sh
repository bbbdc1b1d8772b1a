#!/usr/bin/env bash
# Throughput of sockgate against a minimal relay over the same kind of socket pair,
# in one run: each relays 256 MiB from standard input through a session that echoes
# it all back, and writes the 256 MiB that come back to standard output.
#   bench/os2tools/sockgate/run.sh [BUILD_DIR]
# Both start the same echo session (built as telnetdc, first on PATH) and run
# alternately, seven times each, on the same input read from memory; a figure is the
# median wall time. The ratio is the minimal relay's time over sockgate's (higher is
# better); the target is 0.5.
set -euo pipefail
export LC_ALL=C

build=${1:-$(dirname "$0")/../../../build}
build=$(cd "$build" && pwd)
cmake --build "$build" --target sockgate sockgate_bench_session sockgate_min_relay >/dev/null
data=$build/bench-sockgate
mkdir -p "$data/etc"
: > "$data/etc/sockgate_config"
bytes=$((256 * 1024 * 1024))
if [ ! -f "$data/input.bin" ] || [ "$(stat -c %s "$data/input.bin")" -ne $bytes ]; then
  head -c $bytes /dev/urandom > "$data/input.bin"
fi

export PATH="$build/bench/sockgate-session:$PATH" BENCH_BYTES=$bytes ETC="$data/etc"
run_sockgate() { env -u SOCKGATE.LOGIN "$build/bin/sockgate" < "$data/input.bin"; }
run_minimal() { "$build/bench/sockgate_min_relay" < "$data/input.bin"; }

# Both give back every byte (sockgate as a pipe's reader turns line feeds into returns).
for f in run_sockgate run_minimal; do
  got=$("$f" | wc -c)
  if [ "$got" -ne $bytes ]; then
    echo "$f gave $got bytes, not $bytes" >&2
    exit 1
  fi
done

microseconds() { echo $((10#${1/[.,]/})); }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

runs=7
ref=() ours=()
cat "$data/input.bin" > /dev/null
for ((i = 0; i < runs; i++)); do
  start=$EPOCHREALTIME; run_minimal > /dev/null; end=$EPOCHREALTIME
  ref+=($(($(microseconds "$end") - $(microseconds "$start"))))
  start=$EPOCHREALTIME; run_sockgate > /dev/null; end=$EPOCHREALTIME
  ours+=($(($(microseconds "$end") - $(microseconds "$start"))))
done
ref_time=$(echo "scale=6; $(median "${ref[@]}") / 1000000" | bc)
our_time=$(echo "scale=6; $(median "${ours[@]}") / 1000000" | bc)
printf 'sockgate 256 MiB each way: %.3fs, minimal relay %.3fs, ratio %.2f (target 0.50)\n' \
  "$our_time" "$ref_time" "$(echo "$ref_time / $our_time" | bc -l)"
