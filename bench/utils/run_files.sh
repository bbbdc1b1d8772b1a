#!/usr/bin/env bash
# Throughput of bytediff and code against reading the same bytes with cat, in one run.
#   bench/utils/run_files.sh [BUILD_DIR]
# Inputs are generated under BUILD_DIR/bench-files (about 2.2 GB, kept for reruns).
# Each figure is the best of five runs; the ratio is cat's time over ours (higher is
# better): bytediff should reach 0.9, code 0.5.
set -euo pipefail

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
  }' | LC_ALL=C sort > "$data/list.txt"
  "$bin/bigram" < "$data/list.txt" | LC_ALL=C sort | uniq -c | LC_ALL=C sort -rn | head -128 |
    awk '{ printf "%s", substr($0, length($0) - 1) } END { printf "\n" }' > "$data/bigrams.txt"
fi

# Best wall time of three runs of a shell command, in seconds.
best() {
  local best_time=
  for _ in 1 2 3 4 5; do
    local start end t
    start=$(date +%s.%N)
    bash -c "$1" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
  done
  echo "$best_time"
}

# Warm the page cache so both sides read from memory.
cat "$data/a.bin" "$data/b.bin" "$data/list.txt" > /dev/null

cat_ab=$(best "cat '$data/a.bin' '$data/b.bin' > /dev/null")
bytediff_ab=$(best "'$bin/bytediff' '$data/a.bin' '$data/b.bin'")
cat_list=$(best "cat '$data/list.txt' > /dev/null")
code_list=$(best "'$bin/code' '$data/bigrams.txt' < '$data/list.txt' > /dev/null")

printf 'bytediff 2 x 1 GiB: %.3fs, cat %.3fs, ratio %.2f (target 0.90)\n' \
  "$bytediff_ab" "$cat_ab" "$(echo "$cat_ab / $bytediff_ab" | bc -l)"
printf 'code 2M paths (%s bytes): %.3fs, cat %.3fs, ratio %.2f (target 0.50)\n' \
  "$(stat -c %s "$data/list.txt")" "$code_list" "$cat_list" "$(echo "$cat_list / $code_list" | bc -l)"
