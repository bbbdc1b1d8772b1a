A = 1
B := $(A) two
C += three
override D = $(B)
export E = 5
export A B
unexport C
ifdef A
X = yes
else
X = no
endif
ifeq ($(A),1)
Y = eq
endif
ifneq "a" 'b'
Z = neq
endif
define TWO
line one
	line two # kept
endef
vpath %.c src
vpath
-include nothing.mk
