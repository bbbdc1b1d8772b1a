#!/usr/bin/env python3
"""Writes the shape of a C project as makefiles for our make and as a build.ninja.

N sources src/dD/fI.c in directories of 1000, M headers inc/hK.h (about N/14, so one
header is included by about 140 objects), each object out/dD/fI.o depending on its
source and 10 of the headers; one archive out/libD.a per source directory and a few
programs out/progP, each made from one object and every archive. "Compiling" copies the
source to the object and the dependency list kept beside the source (src/dD/fI.c.dep,
in the form compilers write) to the object's .d file, as a compiler with -MD would.

  gen_cproject.py DIR N   writes DIR/src, DIR/inc, DIR/out and
                          DIR/Makefile.headers  header dependencies written in the makefile
                          DIR/Makefile.depfiles the same read from the .d files with -include
                          DIR/build.ninja       the same graph, headers from the depfiles
                                                (deps = gcc, so they land in ninja's deps log)
"""
import os
import sys

PER_DIR = 1000
PER_OBJECT = 10
PROGRAMS = 4


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def headers_of(i, m):
    # Ten distinct headers spread over all of them.
    picked, k = [], 0
    while len(picked) < PER_OBJECT:
        h = (i * 7919 + k * 104729 + (i // m) * 31) % m
        if h not in picked:
            picked.append(h)
        k += 1
    return picked


def main():
    root, n = sys.argv[1], int(sys.argv[2])
    m = max(PER_OBJECT * 2, n // 14)
    dirs = (n + PER_DIR - 1) // PER_DIR
    os.makedirs(os.path.join(root, "inc"), exist_ok=True)
    for k in range(m):
        write_if_changed(os.path.join(root, "inc", "h%d.h" % k), "/* header %d */\n" % k)
    stem = lambda i: "d%d/f%d" % (i // PER_DIR, i)
    for d in range(dirs):
        os.makedirs(os.path.join(root, "src", "d%d" % d), exist_ok=True)
        os.makedirs(os.path.join(root, "out", "d%d" % d), exist_ok=True)
    headers = {}
    for i in range(n):
        s = stem(i)
        hs = ["inc/h%d.h" % k for k in headers_of(i, m)]
        headers[i] = hs
        write_if_changed(os.path.join(root, "src", s + ".c"), "int f%d;\n" % i)
        dep = "out/%s.o: src/%s.c \\\n %s\n" % (s, s, " \\\n ".join(hs))
        write_if_changed(os.path.join(root, "src", s + ".c.dep"), dep)

    objs_of = lambda d: ["out/" + stem(i) + ".o" for i in range(d * PER_DIR, min(n, (d + 1) * PER_DIR))]
    libs = ["out/lib%d.a" % d for d in range(dirs)]
    progs = ["out/prog%d" % p for p in range(PROGRAMS)]
    # Program p is made from the first object of directory p and every archive.
    main_obj = lambda p: "out/" + stem((p % dirs) * PER_DIR)

    # ninja: the headers only in the depfiles (and so in its deps log).
    lines = ["rule cc", "  command = cp $in $out && cp $in.dep $out.nd", "  depfile = $out.nd",
             "  deps = gcc", "rule ar", "  command = cat $in > $out", "rule ld",
             "  command = cat $in > $out", ""]
    for i in range(n):
        s = stem(i)
        lines.append("build out/%s.o: cc src/%s.c" % (s, s))
    for d in range(dirs):
        lines.append("build %s: ar %s" % (libs[d], " ".join(objs_of(d))))
    for p in range(PROGRAMS):
        lines.append("build %s: ld %s.o %s" % (progs[p], main_obj(p), " ".join(libs)))
    lines.append("build all: phony " + " ".join(progs))
    lines.append("default all")
    write_if_changed(os.path.join(root, "build.ninja"), "\n".join(lines) + "\n")

    common = [".PHONY: all", "all: " + " ".join(progs)]
    for d in range(dirs):
        common.append("OBJS_%d := %s" % (d, " ".join(objs_of(d))))
        common.append("OBJS += $(OBJS_%d)" % d)
        common.append("%s: $(OBJS_%d)" % (libs[d], d))
        common.append("\tcat $^ > $@")
    for p in range(PROGRAMS):
        common.append("%s: %s.o %s" % (progs[p], main_obj(p), " ".join(libs)))
        common.append("\tcat $^ > $@")
    common += ["out/%.o: src/%.c", "\tcp $< $@ && cp $<.dep $(@:.o=.d)"]

    lines = list(common)
    for i in range(n):
        s = stem(i)
        lines.append("out/%s.o: %s" % (s, " ".join(headers[i])))
    write_if_changed(os.path.join(root, "Makefile.headers"), "\n".join(lines) + "\n")

    lines = common + ["-include $(OBJS:.o=.d)"]
    write_if_changed(os.path.join(root, "Makefile.depfiles"), "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
