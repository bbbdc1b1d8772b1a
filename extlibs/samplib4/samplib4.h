// libsamplib4.so: the small runtime that sampuse4 is bound to. It starts the
// program, runs static construction and destruction lists, keeps the at-exit
// routines, prints, and tells the mode the program runs in.
#pragma once

extern "C" {

// The mode byte: OS2_MODE for a program in the native (OS/2) mode, DOS_MODE for one
// under DOS. Set when the library is loaded; this platform is always the native one.
enum { DOS_MODE = 0, OS2_MODE = 1 };
extern unsigned char _osmode;

using samplib4_main_function = int (*)(int argc, char** argv);
using samplib4_routine = void (*)();

// The start-up entry: runs main and ends the program through samplib4_exit with
// main's result. Output that could not be written makes the status 1, with the
// message "PROGRAM: write error: ..." on standard error.
[[noreturn]] int samplib4_start(samplib4_main_function main, int argc, char** argv);
// The static construction entry: calls the routines of a null-terminated list in order.
void samplib4_construct(const samplib4_routine* list);
// The static destruction entry: calls them in the reverse order.
void samplib4_destruct(const samplib4_routine* list);
// Registers a routine for samplib4_exit; 0, or -1 when the table (32 routines) is full.
int samplib4_atexit(samplib4_routine routine);
// Calls the registered routines, last registered first, flushes the output, and
// ends the program with the status.
[[noreturn]] void samplib4_exit(int status);
// printf to standard output.
int samplib4_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints "samplib4: test routine called" and a newline.
void test();
}
