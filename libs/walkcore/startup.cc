// Start-up of the file-walking programs and the library's version text.
#include <cstdio>

#include "libs/walkcore/walkcore.h"
#include "platform/args.h"

// Records the name that error prints (the routine is shared with the text utilities'
// library, which exports it; here os2init is the only way to set it).
extern "C" void set_program_name(const char* name);

extern "C" {

const char* version_string = "XIL find version 3.8\n";

// Expands "@FILE" response-file arguments (no wildcards), records the program name
// and line-buffers standard output with a 5120-byte buffer.
void os2init(int* argc, char*** argv) {
  set_program_name(platform::start_utility(argc, argv, /*wildcards_in_files=*/false));
  static char stdout_buffer[5120];
  std::setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
}

}  // extern "C"
