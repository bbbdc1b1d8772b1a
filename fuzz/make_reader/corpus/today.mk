CFLAGS ?= -O2
V != echo x
W ::= $(V)
	ifeq ($(V),x)
A = 1
else ifdef B
A = 2
else
A = 3
	endif
define T
$(1): $(1).c | dir
	echo $$@ $$+ $$|
endef
$(foreach p,a b,$(eval $(call T,$(p))))
t: CFLAGS += -g
%.o: X = $(if $(A),$(or ,y),$(and a,b))
objs: %.o:%.c
R := $(value T) $(lastword a b) $(wordlist 1,2,a b c) $(abspath ./a/../b) $(realpath .)
$(info $(R))
$(warning $(MAKEFILE_LIST))
