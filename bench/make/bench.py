#!/usr/bin/env python3
"""Measures our make against ninja on the graphs of gen.py, in one run, interleaved.

  bench.py MAKE WORKDIR [RUNS]

The graphs: G10k and G100k of gen.py, and the 20,000-object C project of gen_cproject.py
(CPROJECT_OBJECTS sets another size; FULL100K=0 leaves out the full build at 100k).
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
    """Runs a command through the measure helper; returns (seconds, peak resident KiB,
    processor seconds of all its threads and children).

    The helper is a small C program: a child forked from this interpreter would carry
    the interpreter's size in its peak figure and its start-up in its time."""
    proc = subprocess.run([HELPER[0]] + cmd, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    fields = proc.stdout.decode().split()
    if proc.returncode != 0 or len(fields) < 3:
        sys.exit("failed (%d): %s in %s\n%s" % (proc.returncode, " ".join(cmd), cwd,
                                                proc.stderr.decode(errors="replace")[-2000:]))
    return float(fields[0]), int(fields[1]), float(fields[2])


HELPER = [None]


def build_helper(work):
    """Compiles measure.c into the work directory (when it is missing or older)."""
    helper = os.path.join(work, "measure")
    source = os.path.join(HERE, "measure.c")
    if not os.path.exists(helper) or os.path.getmtime(helper) < os.path.getmtime(source):
        subprocess.check_call([os.environ.get("CC", "cc"), "-O2", "-o", helper, source])
    HELPER[0] = helper


def clean_objects(root):
    for top, _, names in os.walk(os.path.join(root, "out")):
        for name in names:
            if name.endswith(".o"):
                os.unlink(os.path.join(top, name))


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    make, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    # The full build runs at -j15 on every machine, so that its ratio means the same.
    jobs = "15"
    g10, g100 = os.path.join(work, "g10k"), os.path.join(work, "g100k")
    os.makedirs(work, exist_ok=True)
    build_helper(work)
    cproj = os.path.join(work, "c20k")
    for root, n in ((g10, 10000), (g100, 100000)):
        subprocess.check_call([sys.executable, os.path.join(HERE, "gen.py"), root, str(n)])
    subprocess.check_call([sys.executable, os.path.join(HERE, "gen_cproject.py"), cproj,
                           os.environ.get("CPROJECT_OBJECTS", "20000")])
    cmk = lambda form: [make, "-s", "-r", "-f", "Makefile." + form]
    loads = [load_average()]

    ours = lambda style="explicit", j=None: [make, "-s", "-f", "Makefile." + style] + (["-j", j] if j else [])
    ninja = lambda j=None: ["ninja", "-j", j or "1"] if j else ["ninja"]

    suffix = [make, "-s", "-C", "out", "-f", "../Makefile.suffix"]

    # Warm-up: build everything once with each tool, then run every measured null
    # build once so that the file system caches hold what they read.
    for root in (g10, g100):
        run(ours("explicit", jobs), root)
        run(ninja(jobs), root)
        run(suffix, root)
    # The C project: ninja builds first, so that its deps log holds every header; then
    # our make (whose commands write the .d files) and ninja once more.
    run(ninja(jobs), cproj)
    clean_objects(cproj)
    run(cmk("depfiles") + ["-j", jobs], cproj)
    run(ninja(jobs), cproj)
    for cmd, root in ((ours(), g10), (ours(), g100), (ours("pattern"), g10), (suffix, g10),
                      (ours("functions"), g10), (ninja(), g10), (ninja(), g100),
                      (cmk("depfiles"), cproj), (cmk("headers"), cproj), (ninja(), cproj)):
        run(cmd, root)

    times = {}
    rss = {}
    cpu = {}

    def record(key, value):
        times.setdefault(key, []).append(value[0])
        rss.setdefault(key, []).append(value[1])
        cpu.setdefault(key, []).append(value[2])

    header = os.path.join(cproj, "inc", "h7.h")

    for r in range(runs):
        order = [0, 1] if r % 2 == 0 else [1, 0]
        for who in order:
            if who == 0:
                record("null10k.ours", run(ours(), g10))
                record("null100k.ours", run(ours(), g100))
                # The four makefile styles side by side, in an order that turns from
                # one turn to the next, so that each ratio compares neighbouring runs;
                # three turns a round, as each run is short and its time varies.
                styles = ["explicit", "pattern", "suffix", "functions"]
                for turn in range(3):
                    k = (3 * r + turn) % 4
                    for style in styles[k:] + styles[:k]:
                        record("style." + style,
                               run(suffix if style == "suffix" else ours(style), g10))
                record("cnull.depfiles", run(cmk("depfiles"), cproj))
                record("cnull.headers", run(cmk("headers"), cproj))
            else:
                record("null10k.ninja", run(ninja(), g10))
                record("null100k.ninja", run(ninja(), g100))
                record("cnull.ninja", run(ninja(), cproj))
        # One header touched; each tool rebuilds what it includes (both with -j, as
        # ninja runs in parallel unasked), then the other tool catches up unmeasured.
        for who in order:
            os.utime(header)
            if who == 0:
                record("ctouch.ours", run(cmk("depfiles") + ["-j", jobs], cproj))
                run(ninja(jobs), cproj)
            else:
                record("ctouch.ninja", run(ninja(jobs), cproj))
                run(cmk("depfiles") + ["-j", jobs], cproj)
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

    # Peak memory of a full build at 100k, once each: the figure hardly varies, and each
    # run starts 100,000 commands.
    if os.environ.get("FULL100K", "1") != "0":
        for who in (0, 1):
            clean_objects(g100)
            if who == 0:
                record("full100k.ours", run(ours("explicit", jobs), g100))
            else:
                record("full100k.ninja", run(ninja(jobs), g100))
    loads.append(load_average())

    failed = []

    def ratio_row(label, a, b, target, source=times):
        if a not in source or b not in source:
            return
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
    # ninja starts /bin/sh for every command; our make starts simple commands directly.
    ratio_row("full build G10k -j%s, ours/ninja" % jobs, "full10k.ours", "full10k.ninja", 0.8)
    ratio_row("one source touched G10k, ours/ninja", "touch10k.ours", "touch10k.ninja", 0.8)
    ratio_row("C project null build, .d files, wall", "cnull.depfiles", "cnull.ninja", 0.6)
    ratio_row("C project null build, .d files, CPU", "cnull.depfiles", "cnull.ninja", 0.9, cpu)
    ratio_row("C project null build, headers, CPU", "cnull.headers", "cnull.ninja", 0.5, cpu)
    ratio_row("null build G100k, CPU", "null100k.ours", "null100k.ninja", 0.5, cpu)
    ratio_row("C project one header touched -j%s, wall" % jobs, "ctouch.ours", "ctouch.ninja", 0.5)
    ratio_row("peak memory full G10k -j%s" % jobs, "full10k.ours", "full10k.ninja", 1.0, rss)
    ratio_row("peak memory full G100k -j%s (1 run)" % jobs, "full100k.ours", "full100k.ninja",
              1.0, rss)
    ratio_row("peak memory, full / null G10k (ours)", "full10k.ours", "null10k.ours", 1.2, rss)
    ratio_row("peak memory null G10k, ours/ninja", "null10k.ours", "null10k.ninja", 1.0, rss)
    ratio_row("peak memory null G100k, ours/ninja", "null100k.ours", "null100k.ninja", 1.0, rss)
    ratio_row("null build G100k / G10k (ours)", "null100k.ours", "null10k.ours", 11.0)
    ratio_row("pattern rule / explicit (null G10k)", "style.pattern", "style.explicit", 1.2)
    ratio_row("suffix rules / explicit (null G10k)", "style.suffix", "style.explicit", 1.2)
    ratio_row("functions / explicit (null G10k)", "style.functions", "style.explicit", 1.2)
    if "full100k.ours" in rss:
        per = (rss["full100k.ours"][0] - statistics.median(rss["null100k.ours"])) / 100000.0
        print("peak memory of the full G100k build above its null build: %.3f KiB per command"
              % per)
    print("%d measured runs of each case (three times as many of the styles); load average %s at "
          "the start, %s at the end; %s" %
          (runs, loads[0], loads[-1],
           "every target met" if not failed else "targets missed: " + ", ".join(failed)))


if __name__ == "__main__":
    main()
