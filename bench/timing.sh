# Timing helpers shared by the benchmark scripts (bash; sourced, never run).
#   compare REF OURS   runs the shell functions REF and OURS alternately, $runs times
#                      each (default 11), output to /dev/null, and sets ref_time and
#                      our_time to their median wall times in seconds.

# Microseconds from a value of the shell's clock ($EPOCHREALTIME, read without
# starting a process).
microseconds() {
  echo $((10#${1/[.,]/}))
}

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

compare() {
  local ref=() ours=() start end
  for ((i = 0; i < ${runs:-11}; i++)); do
    start=$EPOCHREALTIME; "$1" > /dev/null; end=$EPOCHREALTIME
    ref+=($(($(microseconds "$end") - $(microseconds "$start"))))
    start=$EPOCHREALTIME; "$2" > /dev/null; end=$EPOCHREALTIME
    ours+=($(($(microseconds "$end") - $(microseconds "$start"))))
  done
  ref_time=$(echo "scale=6; $(median "${ref[@]}") / 1000000" | bc)
  our_time=$(echo "scale=6; $(median "${ours[@]}") / 1000000" | bc)
}
