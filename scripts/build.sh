#!/usr/bin/env bash
# Sets up, builds, and either runs make on examples/ or runs the whole test suite.
#
#   scripts/build.sh example     build, then build/bin/make -C examples
#   scripts/build.sh test        build, then every test through CTest
#
# SANITIZE=1 selects the AddressSanitizer + UndefinedBehaviorSanitizer build (in
# build-sanitize/), SANITIZE=thread the ThreadSanitizer build with clang (in build-tsan/);
# COMPILER=clang builds with clang (in build-clang/); WERROR=1 turns warnings into errors;
# BUILD_DIR overrides the directory. TEST_RERUN=1 runs a failed test once more and, when
# the second run passes, names it at the end instead of failing the suite (CI sets it so
# that one test upset by a loaded machine does not hide what the rest found).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

what=${1:-test}
bash scripts/setup.sh

build=${BUILD_DIR:-build}
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${COMPILER:-}" = clang ]; then
  build=${BUILD_DIR:-build-clang}
  export CC=clang CXX=clang++
fi
ctest_flags=()
case "${SANITIZE:-0}" in
  1)
    build=${BUILD_DIR:-build-sanitize}
    flags+=(-DTOOLSET_SANITIZE=ON)
    ;;
  thread)
    build=${BUILD_DIR:-build-tsan}
    export CC=clang CXX=clang++
    flags+=(-DTOOLSET_TSAN=ON)
    # The allocation-failure tests ask for more than the sanitizer's allocator serves; a
    # program that ends on a fatal error does not join its finished helper threads first.
    export TSAN_OPTIONS="allocator_may_return_null=1 report_thread_leaks=0 ${TSAN_OPTIONS:-}"
    # This build is for the threaded code. Left to the other builds: make's tests of
    # signal timing (the sanitizer holds a signal back until the process reaches a call it
    # watches), the deep-recursion tests on large stacks and segshare's mappings at fixed
    # addresses (both meet the sanitizer's own memory layout), the installed tree (its Perl
    # cannot take this runtime) and the repeated shuffled runs (too slow here).
    ctest_flags+=(-E '^(MakeSignal|Stack\.|Nesting\.|MakeDeepInput\.|Segshare\.|InstallTree\.)|\.Shuffled$')
    ;;
esac
if [ "${WERROR:-0}" = 1 ]; then flags+=(-DTOOLSET_WERROR=ON); else flags+=(-DTOOLSET_WERROR=OFF); fi

cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"

case "$what" in
  example)
    "$build/bin/make" -C examples
    ;;
  test)
    cd "$build"
    if [ "${TEST_RERUN:-0}" = 1 ]; then ctest_flags+=(--repeat until-pass:2); fi
    status=0
    mkdir -p Testing
    ctest --output-on-failure -j "$(nproc)" --timeout 600 "${ctest_flags[@]}" 2>&1 |
      tee Testing/last-run.log || status=$?
    if [ "$status" = 0 ] && grep -Eq '\*\*\*(Failed|Timeout|Exception)' Testing/last-run.log; then
      echo "These tests failed once and passed when run again:"
      grep -E '\*\*\*(Failed|Timeout|Exception)' Testing/last-run.log | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*$/  \1/' | sort -u
    fi
    exit "$status"
    ;;
  *)
    echo "usage: scripts/build.sh example|test" >&2
    exit 2
    ;;
esac
