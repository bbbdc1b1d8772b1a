// Terminals: whether a descriptor is one, one-key reads without echo, the console
// device and pseudo-terminals.
//
// One-key input puts the terminal in a mode where every key is passed on at once, as
// typed: no echo, no line editing, Enter as a carriage return, and the keys that would
// raise signals or stop output (Ctrl-C, Ctrl-Z, Ctrl-S...) read as characters. The
// settings from before are put back by end_key_input, and at exit.
// The console device is the controlling terminal (/dev/tty); without one, the null
// device.
#pragma once

#include <sys/types.h>

namespace platform {

// True when the descriptor is a terminal.
bool is_terminal(int fd);

// Switches the terminal on fd to one-key input. Returns 0, or -1 with errno.
int begin_key_input(int fd);
// Waits for one key and stores its byte: 1, or 0 at the end of input, or -1 with errno.
ssize_t read_key(int fd, unsigned char* key);
// Puts back the terminal settings from before begin_key_input (safe in a signal handler).
void end_key_input();

// Opens the console device with the given open flags (close-on-exec is added).
int open_console(int flags);

// Starts a program (by path) in a new session whose controlling terminal is the
// slave side of a new pseudo-terminal of rows x cols characters, which becomes its
// standard input, output and error. The master side goes to *master (close-on-exec).
// Returns the child's identifier, or -1 with errno.
pid_t start_in_pseudo_terminal(const char* path, char* const argv[], char* const envp[], int rows,
                               int cols, int* master);

}  // namespace platform
