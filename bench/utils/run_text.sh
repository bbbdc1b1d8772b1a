#!/usr/bin/env bash
# Throughput of blockconv and sortedcols against reading the same bytes with cat,
# measured in one run on files made in the build tree. Prints a table of ratios
# (our throughput / cat's; higher is better) with the targets beside them. Every
# command runs once before its timed runs, so the file cache holds its inputs for
# both sides; the load average is printed with the table.
#
#   bench/utils/run_text.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bin
data=$build/bench/text
mkdir -p "$data"

for p in blockconv sortedcols; do
  [[ -x $bin/$p ]] || { echo "missing $bin/$p: build it first" >&2; exit 1; }
done

big=$data/big.txt
if [[ ! -f $big || $(stat -c %s "$big") -ne 1073741824 ]]; then
  echo "making a 1 GiB text file..." >&2
  # yes ends on a broken pipe once head has its bytes.
  (yes 'The quick brown Fox jumps over the lazy Dog, 0123456789 times; MiXeD cAsE' || true) |
    head -c 1073741824 > "$big"
fi
left=$data/left.txt
right=$data/right.txt
if [[ ! -f $left || ! -f $right ]]; then
  echo "making two sorted files of 5 million lines..." >&2
  seq -f 'record %012.0f with some payload text' 0 2 9999999 > "$left"
  seq -f 'record %012.0f with some payload text' 0 3 14999999 > "$right"
fi

# One line of 64 MiB and one of 256 MiB between short ones: the time a line takes
# must grow with its length, not with its square.
short=$data/short.txt
printf 'a\nb\n' > "$short"
for mib in 64 256; do
  f=$data/line$mib.txt
  if [[ ! -f $f ]]; then
    echo "making a file with a line of $mib MiB..." >&2
    { printf 'a\n'; head -c $((mib << 20)) /dev/zero | tr '\0' 'x'; printf '\nz\n'; } > "$f"
  fi
done

# Seconds taken by a command (best of three, after one warm-up run).
seconds() {
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  local best=
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s%N)
    local d=$((t1 - t0))
    if [[ -z $best || $d -lt $best ]]; then best=$d; fi
  done
  echo "$best"
}

cat_big()      { cat "$big" > /dev/null; }
# A block of 1 MiB: blockconv's numbers take the suffixes b, k, w, c and "x".
copy_big()     { "$bin/blockconv" if="$big" of=/dev/null bs=1kk 2> /dev/null; }
ucase_big()    { "$bin/blockconv" if="$big" of=/dev/null bs=1kk conv=ucase 2> /dev/null; }
cat_pair()     { cat "$left" "$right" > /dev/null; }
compare_pair() { "$bin/sortedcols" "$left" "$right" > /dev/null; }

cat_line256()  { cat "$data/line256.txt" > /dev/null; }
line64()       { "$bin/sortedcols" "$data/line64.txt" "$short" > /dev/null; }
line256()      { "$bin/sortedcols" "$data/line256.txt" "$short" > /dev/null; }
pipe_line256() { cat "$data/line256.txt" | "$bin/sortedcols" - "$short" > /dev/null; }
code_line256() { "$bin/code" "$short" < "$data/line256.txt" > /dev/null; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
t_cat=$(seconds cat_big)
t_copy=$(seconds copy_big)
t_ucase=$(seconds ucase_big)
t_cat2=$(seconds cat_pair)
t_cols=$(seconds compare_pair)
t_catl=$(seconds cat_line256)
t_l64=$(seconds line64)
t_l256=$(seconds line256)
t_pl256=$(seconds pipe_line256)
t_code=$(seconds code_line256)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.0f", a / 1e6 }'; }

printf '%-44s %10s %10s %7s %7s\n' "benchmark" "ours ms" "cat ms" "ratio" "target"
printf '%-44s %10s %10s %7s %7s\n' "blockconv bs=1kk (1 MiB), 1 GiB to /dev/null" "$(ms "$t_copy")" "$(ms "$t_cat")" "$(ratio "$t_cat" "$t_copy")" ">= 0.9"
printf '%-44s %10s %10s %7s %7s\n' "blockconv bs=1kk conv=ucase, 1 GiB" "$(ms "$t_ucase")" "$(ms "$t_cat")" "$(ratio "$t_cat" "$t_ucase")" ">= 0.7"
printf '%-44s %10s %10s %7s %7s\n' "sortedcols, 2 x 5M sorted lines" "$(ms "$t_cols")" "$(ms "$t_cat2")" "$(ratio "$t_cat2" "$t_cols")" ">= 0.6"
printf '%-44s %10s %10s %7s %7s\n' "sortedcols, a 256 MiB line" "$(ms "$t_l256")" "$(ms "$t_catl")" "$(ratio "$t_catl" "$t_l256")" "-"
printf '%-44s %10s %10s %7s %7s\n' "sortedcols, a 256 MiB line through a pipe" "$(ms "$t_pl256")" "$(ms "$t_catl")" "$(ratio "$t_catl" "$t_pl256")" "-"
printf '%-44s %10s %10s %7s %7s\n' "the same line: sortedcols against code" "$(ms "$t_l256")" "$(ms "$t_code")" "$(ratio "$t_code" "$t_l256")" ">= 0.5"
printf '%-44s %10s %10s %7s %7s\n' "a line 4x as long takes (64 -> 256 MiB)" "$(ms "$t_l256")" "$(ms "$t_l64")" "$(ratio "$t_l256" "$t_l64")x" "<= 5x"
printf 'file cache warm for both sides; best of three runs each; load average %s at the start, %s at the end\n' \
  "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
