#!/bin/sh
# Builds every fuzz target (fuzz/<name>/ with a CMakeLists.txt) in a clang build
# directory and runs each for a bounded time from its seed corpus (fuzz/<name>/corpus).
#
#   fuzz/run.sh [BUILD_DIR]     default BUILD_DIR: build-fuzz beside fuzz/
#
# FUZZ_SECONDS sets the time per target (default 60). A target's extra libFuzzer
# flags may be listed in fuzz/<name>/options. New inputs found during the run go to a
# scratch corpus in the build directory, never into the source tree; crash files go
# to BUILD_DIR/fuzz-artifacts/<name>/. The exit status is non-zero when any target
# failed to build or found a fault.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}

CC=${CC:-clang} CXX=${CXX:-clang++} \
  cmake -S "$root" -B "$build" -G Ninja -DTOOLSET_FUZZ=ON >/dev/null || exit 2

status=0
for dir in "$here"/*/; do
  name=$(basename "$dir")
  [ -f "$dir/CMakeLists.txt" ] || continue
  # The target is the one executable the directory's CMakeLists.txt adds.
  target=$(sed -n 's/^ *\(add_executable\|toolset_fuzz_target\)( *\([A-Za-z0-9_]*\).*/\2/p' "$dir/CMakeLists.txt" | head -n 1)
  if [ -z "$target" ]; then
    echo "fuzz: $name: no executable target found" >&2
    status=1
    continue
  fi
  if ! cmake --build "$build" --target "$target"; then
    echo "fuzz: $name: build failed" >&2
    status=1
    continue
  fi
  program=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$program" ]; then
    echo "fuzz: $name: $target was not built" >&2
    status=1
    continue
  fi
  work="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$work" "$artifacts"
  seeds=
  [ -d "$dir/corpus" ] && seeds="$dir/corpus"
  options=
  [ -f "$dir/options" ] && options=$(cat "$dir/options")
  echo "fuzz: running $name for ${seconds}s"
  # shellcheck disable=SC2086
  if ! "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/" $options "$work" $seeds; then
    echo "fuzz: $name found a fault (see $artifacts)" >&2
    status=1
  fi
done
exit $status
