#!/usr/bin/env python3
"""Lists generated LX module trees with dllwalk and reports how the time grows.

    bench.py DLLWALK WORKDIR [RUNS]

Each tree has N modules, M00000.DLL ... in one LIBPATH directory; module i imports
modules 4i+1 .. 4i+4 (those below N), so the walk lists every module exactly once.
For 1,000 and 10,000 modules (and 1, for the start-up alone) it prints the best of RUNS times, the time per module,
and the ratio of the two totals (10.0 is linear). When strace is installed it also
counts how often each module file is opened during one listing (1 expected).
"""
import os
import shutil
import struct
import subprocess
import sys
import time

FANOUT = 4


def lx_module(imports):
    """An LX module with an MZ stub and its import module table."""
    header = 0x40
    b = bytearray(header + 0xB0)
    b[0:2] = b"MZ"
    struct.pack_into("<I", b, 0x3C, header)
    b[header:header + 2] = b"LX"
    struct.pack_into("<I", b, header + 0x70, 0xB0)
    struct.pack_into("<I", b, header + 0x74, len(imports))
    for name in imports:
        b += bytes([len(name)]) + name
    return bytes(b)


def name(i):
    return b"M%05d" % i


def generate(root, n):
    lib = os.path.join(root, "lib")
    if os.path.isdir(lib) and len(os.listdir(lib)) == n:
        return
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(lib)
    for i in range(n):
        children = [name(c) for c in range(FANOUT * i + 1, FANOUT * i + FANOUT + 1) if c < n]
        with open(os.path.join(lib, name(i).decode() + ".DLL"), "wb") as f:
            f.write(lx_module(children))


def listing(dllwalk, root):
    env = dict(os.environ, LIBPATH=os.path.join(root, "lib"), PATH=root)
    start = time.perf_counter()
    out = subprocess.run([dllwalk, os.path.join(root, "lib", "M00000.DLL")], env=env,
                         stdout=subprocess.PIPE, check=True).stdout
    return time.perf_counter() - start, out


def opens_per_module(dllwalk, root, n):
    strace = shutil.which("strace")
    if not strace:
        return None
    trace = os.path.join(root, "trace")
    env = dict(os.environ, LIBPATH=os.path.join(root, "lib"), PATH=root)
    subprocess.run([strace, "-f", "-e", "trace=open,openat", "-o", trace, dllwalk,
                    os.path.join(root, "lib", "M00000.DLL")], env=env,
                   stdout=subprocess.DEVNULL, check=True)
    counts = {}
    with open(trace) as f:
        for line in f:
            if ".DLL\"" in line and "= -1" not in line:
                module = line.split('"')[1]
                counts[module] = counts.get(module, 0) + 1
    return len(counts), min(counts.values()), max(counts.values())


def main():
    dllwalk, work = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    results = {}
    for n in (1, 1000, 10000):
        root = os.path.join(work, "tree%d" % n)
        generate(root, n)
        best = None
        for _ in range(runs):
            elapsed, out = listing(dllwalk, root)
            lines = out.count(b"\n")
            if lines != n:
                sys.exit("dllwalk listed %d lines for %d modules" % (lines, n))
            best = elapsed if best is None else min(best, elapsed)
        results[n] = best
        opened = opens_per_module(dllwalk, root, n)
        note = ""
        if opened:
            files, low, high = opened
            note = "; %d files opened, each %s" % (files, low if low == high else "%d-%d times" % (low, high))
        print("%6d modules: %.4f s, %.2f us per module%s" % (n, best, best / n * 1e6, note))
    print("10,000 vs 1,000 modules: %.2f x the time (10.00 is linear)" % (results[10000] / results[1000]))
    start = results[1]
    print("without the start-up (the 1-module listing): %.2f x" %
          ((results[10000] - start) / max(results[1000] - start, 1e-9)))


if __name__ == "__main__":
    main()
