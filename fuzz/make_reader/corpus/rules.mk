.SUFFIXES:
.SUFFIXES: .c .o
.PHONY: all
all: prog lib.a(x.o y.o)
prog: main.o util.o
	$(CC) -o $@ $^ \
	  -lm
main.o util.o: %.o: %.c
%.o: %.c ; $(CC) -c $<
all:: more
./dotted: *.c ~/x
x: c:/inc/y.h ; @echo $(X) # note
