#!/usr/bin/env python3
"""Writes one build graph as makefiles for our make and as a build.ninja for ninja.

The graph: N sources src/fI.c and 50 headers src/hK.h; each object out/fI.o depends on
its source and three headers and is made by `cp`; a phony `all` depends on every object.

  gen.py DIR N    writes DIR/src, DIR/out, DIR/build.ninja and the makefiles
                  DIR/Makefile.explicit   one rule per object
                  DIR/Makefile.pattern    one pattern rule
                  DIR/Makefile.suffix     the built-in .c.o rule (run in DIR/out)
                  DIR/Makefile.functions  object list from wildcard, patsubst, foreach
"""
import os
import sys

HEADERS = 50


def headers_of(i):
    return [(i + 0) % HEADERS, (i * 7 + 1) % HEADERS, (i * 13 + 2) % HEADERS]


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main():
    root, n = sys.argv[1], int(sys.argv[2])
    os.makedirs(os.path.join(root, "src"), exist_ok=True)
    os.makedirs(os.path.join(root, "out"), exist_ok=True)
    for k in range(HEADERS):
        p = os.path.join(root, "src", "h%d.h" % k)
        if not os.path.exists(p):
            write(p, "/* header %d */\n" % k)
    for i in range(n):
        p = os.path.join(root, "src", "f%d.c" % i)
        if not os.path.exists(p):
            write(p, "int f%d;\n" % i)

    objs = ["out/f%d.o" % i for i in range(n)]
    hdr = lambda i: " ".join("src/h%d.h" % k for k in headers_of(i))

    # ninja
    lines = ["rule cp", "  command = cp $in $out", ""]
    for i in range(n):
        lines.append("build out/f%d.o: cp src/f%d.c | %s" % (i, i, hdr(i)))
    lines.append("build all: phony " + " ".join(objs))
    lines.append("default all")
    write(os.path.join(root, "build.ninja"), "\n".join(lines) + "\n")

    # explicit rules
    lines = [".PHONY: all", "all: " + " ".join(objs)]
    for i in range(n):
        lines.append("out/f%d.o: src/f%d.c %s" % (i, i, hdr(i)))
        lines.append("\tcp $< $@")
    write(os.path.join(root, "Makefile.explicit"), "\n".join(lines) + "\n")

    # one pattern rule
    lines = [".PHONY: all", "all: " + " ".join(objs), "out/%.o: src/%.c", "\tcp $< $@"]
    for i in range(n):
        lines.append("out/f%d.o: %s" % (i, hdr(i)))
    write(os.path.join(root, "Makefile.pattern"), "\n".join(lines) + "\n")

    # the built-in suffix rule, run in out/ with the sources found through vpath
    lines = [".PHONY: all", "COMPILE.c = cp", "OUTPUT_OPTION = $@", "vpath %.c ../src",
             "all: " + " ".join("f%d.o" % i for i in range(n))]
    for i in range(n):
        lines.append("f%d.o: %s" % (i, " ".join("../src/h%d.h" % k for k in headers_of(i))))
    write(os.path.join(root, "Makefile.suffix"), "\n".join(lines) + "\n")

    # the object list computed by functions
    lines = [".PHONY: all",
             "SRCS := $(wildcard src/*.c)",
             "OBJS := $(foreach s,$(SRCS),$(patsubst src/%.c,out/%.o,$(s)))",
             "all: $(OBJS)",
             "out/%.o: src/%.c", "\tcp $< $@"]
    for i in range(n):
        lines.append("out/f%d.o: %s" % (i, hdr(i)))
    write(os.path.join(root, "Makefile.functions"), "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
