#!/usr/bin/env python3
"""A recursive build against the same compiles in one flat makefile, both at -j15.

  recursive.py MAKE WORKDIR [RUNS]

The project: 10 sub-directories of 100 small C files each, compiled with cc and linked
into one program per directory. The recursive form has a top makefile that runs
`$(MAKE) -C dir` for each directory; the flat form names every compile and link in one
makefile. Both are built from clean, in one run, the rounds alternating which goes
first; the median ratio (recursive / flat) is printed beside its target. One more
recursive build through a counting compiler wrapper shows the most compilers that ran
at once in the whole tree (the job server keeps it at 15).
"""
import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (the measure helper)

DIRS = 10
FILES = 100
JOBS = "15"

COUNTING_CC = """#!/bin/sh
# Marks itself running, notes how many compilers run at that moment, compiles.
top=%s
: > "$top/run/$$"
ls "$top/run" | wc -l >> "$top/counts"
cc "$@"
status=$?
rm -f "$top/run/$$"
exit $status
"""


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def generate(root):
    os.makedirs(root, exist_ok=True)
    dirs = ["d%d" % d for d in range(DIRS)]
    for d, name in enumerate(dirs):
        os.makedirs(os.path.join(root, name), exist_ok=True)
        objs = []
        for i in range(FILES):
            body = "int f%d_%d(void) { return %d; }\n" % (d, i, i)
            if i == 0:
                body += "int main(void) { return f%d_0(); }\n" % d
            write(os.path.join(root, name, "f%d.c" % i), body)
            objs.append("f%d.o" % i)
        write(os.path.join(root, name, "Makefile"),
              "prog: %s\n\t$(CC) -o $@ $^\n%%.o: %%.c\n\t$(CC) -c -o $@ $<\n" % " ".join(objs))
    write(os.path.join(root, "Makefile.recursive"),
          ".PHONY: all %s\nall: %s\n%s:\n\t$(MAKE) -C $@\n" % ((" ".join(dirs),) * 3))
    lines = [".PHONY: all", "all: " + " ".join("%s/prog" % n for n in dirs),
             "%.o: %.c", "\t$(CC) -c -o $@ $<"]
    for name in dirs:
        objs = " ".join("%s/f%d.o" % (name, i) for i in range(FILES))
        lines += ["%s/prog: %s" % (name, objs), "\t$(CC) -o $@ $^"]
    write(os.path.join(root, "Makefile.flat"), "\n".join(lines) + "\n")


def clean(root):
    for d in range(DIRS):
        sub = os.path.join(root, "d%d" % d)
        for name in os.listdir(sub):
            if name.endswith(".o") or name == "prog":
                os.unlink(os.path.join(sub, name))


def main():
    make, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    root = os.path.join(work, "recursive")
    os.makedirs(work, exist_ok=True)
    bench.build_helper(work)
    generate(root)

    recursive = [make, "-s", "--no-print-directory", "-f", "Makefile.recursive", "-j", JOBS]
    flat = [make, "-s", "-f", "Makefile.flat", "-j", JOBS]
    # Warm-up: both builds once, so that the compiler and the sources are cached.
    for cmd in (recursive, flat):
        clean(root)
        bench.run(cmd, root)

    times = {"recursive": [], "flat": []}
    for r in range(runs):
        order = ["recursive", "flat"] if r % 2 == 0 else ["flat", "recursive"]
        for who in order:
            clean(root)
            times[who].append(bench.run(recursive if who == "recursive" else flat, root)[0])

    # The count: every compile of the recursive build through the wrapper.
    counting = os.path.join(work, "counting-cc")
    write(counting, COUNTING_CC % work)
    os.chmod(counting, 0o755)
    shutil.rmtree(os.path.join(work, "run"), ignore_errors=True)
    os.makedirs(os.path.join(work, "run"))
    if os.path.exists(os.path.join(work, "counts")):
        os.unlink(os.path.join(work, "counts"))
    clean(root)
    bench.run(recursive + ["CC=" + counting], root)
    with open(os.path.join(work, "counts")) as f:
        counts = [int(x) for x in f.read().split()]
    most = max(counts)

    xs = [a / b for a, b in zip(times["recursive"], times["flat"])]
    median = statistics.median(xs)
    target = 1.15
    print("%-48s %8s %8s %8s %8s" % ("case (ratio)", "median", "min", "max", "target"))
    print("%-48s %8.3f %8.3f %8.3f %8.2f  %s" %
          ("recursive 10x100 -j%s from clean, recursive/flat" % JOBS, median, min(xs), max(xs),
           target, "ok" if median <= target else "MISSED"))
    print("%-48s %8d %8s %8s %8s  %s" %
          ("most compilers at once (recursive, %d compiles)" % len(counts), most, "", "",
           JOBS, "ok" if most <= int(JOBS) else "MISSED"))
    print("%d measured runs of each build" % runs)


if __name__ == "__main__":
    main()
