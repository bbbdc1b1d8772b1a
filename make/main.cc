#include "make/startup.h"

int main(int argc, char** argv, char** envp) { return mk::main_sequence(argc, argv, envp); }
