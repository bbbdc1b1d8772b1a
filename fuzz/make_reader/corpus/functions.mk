L = a.c b.o  c.h
R1 := $(subst .c,.x,$(L)) $(patsubst %.c,%.o,$(L)) $(strip  $(L) )
R2 := $(findstring b,$(L)) $(filter %.c %.h,$(L)) $(filter-out %.o,$(L))
R3 := $(sort b a b) $(dir src/a.c b) $(notdir src/a.c) $(suffix a.c b) $(basename d.x/f)
R4 := $(addprefix p/,$(L)) $(addsuffix .y,$(L)) $(join a b,1 2 3) $(word 2,$(L))
R5 := $(words $(L)) $(firstword $(L)) $(foreach v,$(L),<$(v)>) $(origin L) $(origin PATH)
R6 := $(wildcard *.c) ${subst a,b,{a,a}} $(shell echo no) $(L:.c=.o) $(L:%.h=%.i)
