#!/usr/bin/env bash
# Throughput of bytediff and code against reading the same bytes with cat, in one run.
#   bench/utils/run_files.sh [BUILD_DIR]
# Inputs are generated under BUILD_DIR/bench-files (about 2.2 GB, kept for reruns).
# Each program and its cat run alternately on the same warm input, eleven times each;
# a figure is the median wall time of a program's runs, taken by the shell around the
# program alone. The ratio is cat's time over ours (higher is better): bytediff should
# reach 0.9, code 0.6. The file cache holds every input for both sides (each input is
# read once just before its runs); the load average is printed with the figures.
set -euo pipefail
export LC_ALL=C

build=${1:-$(dirname "$0")/../../build}
build=$(cd "$build" && pwd)
bin=$build/bin
data=$build/bench-files
mkdir -p "$data"

# Two identical 1 GiB files.
if [ ! -f "$data/a.bin" ] || [ "$(stat -c %s "$data/a.bin")" -ne 1073741824 ]; then
  head -c 1073741824 /dev/urandom > "$data/a.bin"
  cp "$data/a.bin" "$data/b.bin"
fi

# A sorted list of 2 million paths with a realistic shape, and a bigram table.
if [ ! -f "$data/list.txt" ]; then
  awk 'BEGIN {
    split("usr lib share src include local bin doc man etc var opt home", top, " ");
    n = 0;
    for (a = 1; n < 2000000; a++)
      for (b = 0; b < 40 && n < 2000000; b++)
        for (c = 0; c < 50 && n < 2000000; c++) {
          printf "/%s/package-%05d/module_%02d/source_file_%03d.c\n", top[a % 13 + 1], a, b, c;
          n++;
        }
  }' | sort > "$data/list.txt"
  "$bin/bigram" < "$data/list.txt" | sort | uniq -c | sort -rn | head -128 |
    awk '{ printf "%s", substr($0, length($0) - 1) } END { printf "\n" }' > "$data/bigrams.txt"
fi

runs=11
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

. "$(dirname "$0")/../timing.sh"

cat_ab() { cat "$data/a.bin" "$data/b.bin"; }
bytediff_ab() { "$bin/bytediff" "$data/a.bin" "$data/b.bin"; }
cat_list() { cat "$data/list.txt"; }
code_list() { "$bin/code" "$data/bigrams.txt" < "$data/list.txt"; }

# Each input is read once just before its own runs, so both sides read from memory.
cat "$data/a.bin" "$data/b.bin" > /dev/null
compare cat_ab bytediff_ab
printf 'bytediff 2 x 1 GiB: %.3fs, cat %.3fs, ratio %.2f (target 0.90)\n' \
  "$our_time" "$ref_time" "$(echo "$ref_time / $our_time" | bc -l)"

cat "$data/list.txt" > /dev/null
compare cat_list code_list
printf 'code 2M paths (%s bytes): %.4fs, cat %.4fs, ratio %.2f (target 0.60)\n' \
  "$(stat -c %s "$data/list.txt")" "$our_time" "$ref_time" "$(echo "$ref_time / $our_time" | bc -l)"
printf 'file cache warm for both sides; %d interleaved runs each, medians; load average %s at the start, %s at the end\n' \
  "$runs" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
