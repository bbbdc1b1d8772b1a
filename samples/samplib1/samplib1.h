// libsamplib1.so: greets by name. Loading the library sounds a 400 Hz tone,
// unloading it a 1600 Hz one.
#pragma once

extern "C" {
// Writes "hello ", the name and "!\n" to standard output.
void hello(const char* name);
}
