CFLAGS ?= -O
PLATFORM_NAME ::= layered build
export LIB_CFLAGS ?= -O
