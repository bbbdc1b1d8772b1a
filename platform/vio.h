// Screen writes and tones.
//
// A screen write goes to the controlling terminal (/dev/tty), never to standard
// output, so it shows even when standard output is redirected; a process without a
// terminal writes to standard error instead. Text is written unchanged.
// A tone is the terminal's bell; without a terminal it is a note on standard error
// ("beep: FREQUENCY Hz, DURATION ms"). The bell has no pitch or length, so the call
// returns at once.
#pragma once

#include <cstddef>

namespace platform {

// Writes length bytes of text to the screen. Returns 0, or an errno value.
int vio_write(const char* text, std::size_t length);

// Sounds a tone of the given frequency and duration.
void beep(unsigned frequency_hz, unsigned duration_ms);

}  // namespace platform
