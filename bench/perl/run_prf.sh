#!/usr/bin/env bash
# Profile calls per second: 100,000 OS2::Prf::Set calls then 100,000 Get calls on one
# profile, beside the same loops on a plain Perl hash (the floor) and, when the sqlite3
# program is there, the same number of single SQLite statements of the same kind in the
# same journal mode (what one call should not cost many times more than). One run.
#   bench/perl/run_prf.sh [BUILD_DIR] [CALLS]
set -euo pipefail
build=${1:-$(dirname "$0")/../../build}
build=$(cd "$build" && pwd)
calls=${2:-100000}
work=$(mktemp -d "$build/bench-prf.XXXXXX")
trap 'rm -rf "$work"' EXIT
PERL5LIB=$build/perl exec perl "$(dirname "$0")/prf_bench.pl" "$work" "$calls"
