#!/usr/bin/env python3
"""Measures our make against ninja on the graphs of gen.py, in one run, interleaved.

  bench.py MAKE WORKDIR [RUNS]

Prints the median ratio (ours / ninja) with min and max for each case, and the ratios
that compare our make with itself (growth from 10k to 100k, the other makefile styles),
each beside its target. Every ratio pairs the runs of one round, and the rounds
alternate which tool goes first.
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, cwd):
    """Runs a command through the measure helper; returns (seconds, peak resident KiB).

    The helper is a small C program: a child forked from this interpreter would carry
    the interpreter's size in its peak figure and its start-up in its time."""
    proc = subprocess.run([HELPER[0]] + cmd, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    fields = proc.stdout.decode().split()
    if proc.returncode != 0 or len(fields) < 2:
        sys.exit("failed (%d): %s in %s\n%s" % (proc.returncode, " ".join(cmd), cwd,
                                                proc.stderr.decode(errors="replace")[-2000:]))
    return float(fields[-2]), int(fields[-1])


HELPER = [None]


def build_helper(work):
    """Compiles measure.c into the work directory (when it is missing or older)."""
    helper = os.path.join(work, "measure")
    source = os.path.join(HERE, "measure.c")
    if not os.path.exists(helper) or os.path.getmtime(helper) < os.path.getmtime(source):
        subprocess.check_call([os.environ.get("CC", "cc"), "-O2", "-o", helper, source])
    HELPER[0] = helper


def clean_objects(root):
    out = os.path.join(root, "out")
    for name in os.listdir(out):
        if name.endswith(".o"):
            os.unlink(os.path.join(out, name))


def main():
    make, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    jobs = str(os.cpu_count() or 2)
    g10, g100 = os.path.join(work, "g10k"), os.path.join(work, "g100k")
    os.makedirs(work, exist_ok=True)
    build_helper(work)
    for root, n in ((g10, 10000), (g100, 100000)):
        subprocess.check_call([sys.executable, os.path.join(HERE, "gen.py"), root, str(n)])

    ours = lambda style="explicit", j=None: [make, "-s", "-f", "Makefile." + style] + (["-j", j] if j else [])
    ninja = lambda j=None: ["ninja", "-j", j or "1"] if j else ["ninja"]

    suffix = [make, "-s", "-C", "out", "-f", "../Makefile.suffix"]

    # Warm-up: build everything once with each tool, then run every measured null
    # build once so that the file system caches hold what they read.
    for root in (g10, g100):
        run(ours("explicit", jobs), root)
        run(ninja(jobs), root)
        run(suffix, root)
    for cmd, root in ((ours(), g10), (ours(), g100), (ours("pattern"), g10), (suffix, g10),
                      (ours("functions"), g10), (ninja(), g10), (ninja(), g100)):
        run(cmd, root)

    times = {}
    rss = {}

    def record(key, value):
        times.setdefault(key, []).append(value[0])
        rss.setdefault(key, []).append(value[1])

    for r in range(runs):
        order = [0, 1] if r % 2 == 0 else [1, 0]
        for who in order:
            if who == 0:
                record("null10k.ours", run(ours(), g10))
                record("null100k.ours", run(ours(), g100))
                record("null10k.pattern", run(ours("pattern"), g10))
                record("null10k.suffix", run(suffix, g10))
                record("null10k.functions", run(ours("functions"), g10))
            else:
                record("null10k.ninja", run(ninja(), g10))
                record("null100k.ninja", run(ninja(), g100))
        for who in order:
            clean_objects(g10)
            if who == 0:
                record("full10k.ours", run(ours("explicit", jobs), g10))
            else:
                record("full10k.ninja", run(ninja(jobs), g10))
        # Both tools are up to date again; touch one source for each measured run.
        run(ours(), g10)
        run(ninja(), g10)
        for who in order:
            os.utime(os.path.join(g10, "src", "f5000.c"))
            if who == 0:
                record("touch10k.ours", run(ours(), g10))
                run(ninja(), g10)
            else:
                record("touch10k.ninja", run(ninja(), g10))
                run(ours(), g10)

    failed = []

    def ratio_row(label, a, b, target, source=times):
        xs = [x / y for x, y in zip(source[a], source[b])]
        median = statistics.median(xs)
        ok = median <= target
        if not ok:
            failed.append(label)
        print("%-40s %8.3f %8.3f %8.3f %8.2f  %s" % (label, median, min(xs), max(xs), target,
                                                    "ok" if ok else "MISSED"))

    print("%-40s %8s %8s %8s %8s" % ("case (ratio)", "median", "min", "max", "target"))
    ratio_row("null build G10k, ours/ninja", "null10k.ours", "null10k.ninja", 0.8)
    ratio_row("null build G100k, ours/ninja", "null100k.ours", "null100k.ninja", 0.8)
    ratio_row("full build G10k -j%s, ours/ninja" % jobs, "full10k.ours", "full10k.ninja", 1.0)
    ratio_row("one source touched G10k, ours/ninja", "touch10k.ours", "touch10k.ninja", 0.8)
    ratio_row("peak memory null G10k, ours/ninja", "null10k.ours", "null10k.ninja", 1.0, rss)
    ratio_row("peak memory null G100k, ours/ninja", "null100k.ours", "null100k.ninja", 1.0, rss)
    ratio_row("null build G100k / G10k (ours)", "null100k.ours", "null10k.ours", 11.0)
    ratio_row("pattern rule / explicit (null G10k)", "null10k.pattern", "null10k.ours", 1.3)
    ratio_row("suffix rules / explicit (null G10k)", "null10k.suffix", "null10k.ours", 1.3)
    ratio_row("functions / explicit (null G10k)", "null10k.functions", "null10k.ours", 1.3)
    print("%d measured runs of each case; %s" %
          (runs, "every target met" if not failed else "targets missed: " + ", ".join(failed)))


if __name__ == "__main__":
    main()
